#pragma once
// The installation's API key ("/etc/api-key", first line) and the request
// gate of the web services.

// The loaded key without its line break; null until Api_key_init succeeds.
extern char *Api_key_string;

// Loads (or reloads) the key. 0 loaded, -1 not loaded (logged).
int Api_key_init();

// 0 when the request's "appid" header (HTTP_APPID) equals the loaded key,
// -1 otherwise: absent, empty, different or "bad-appid".
int Api_key_check_env();

#pragma once
// One set-up for every HTTP(S) transfer of the system.
//
// The server's certificate and host name are always verified: against the
// system's CA store, or against "/etc/qalvo-ca.pem" when that file exists
// (installations with a private CA). Only https and http are spoken, no
// signal is used for time-outs, and every transfer has a time limit.
//
// Programs are not linked with the transfer library: it is loaded on the
// first call of one of its functions (common/http.cpp forwards those the
// system uses), so a program that sends nothing never loads it. When it
// cannot be loaded, those functions fail as the library reports failures
// (null handles and lists, CURLE_FAILED_INIT).

#include <curl/curl.h>

#include <memory>

struct Http_easy_deleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
using Http_easy = std::unique_ptr<CURL, Http_easy_deleter>;

struct Http_slist_deleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using Http_slist = std::unique_ptr<curl_slist, Http_slist_deleter>;

// A handle ready for `url`, limited to `connect_timeout_s` for the connection
// and `timeout_s` for the whole transfer; null when none could be made.
Http_easy Http_easy_open(const char *url, long connect_timeout_s, long timeout_s);

// A write callback that throws the body away (it must never reach standard
// output, which is a CGI program's answer).
size_t Http_discard_body(char *data, size_t size, size_t count, void *user);

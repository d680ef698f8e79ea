#pragma once
// The web side of the common library: the start routine of the CGI programs
// and the JSON documents of the local web interface, filled from the shared
// tables.
//
// Every scalar is a JSON string ("optim" of the devices summary excepted);
// an empty text marks a value that does not apply to the record, "N/A" a
// measurement that is not available. Local now is the wall clock plus the
// installation's time offset; stored times are shown as stored. Dates read
// "YYYY-MM-DD hh:mm:ss". A text that is not valid UTF-8 (a name) leaves its
// key out. Keys keep the order in which they are added, which the compact
// serialisation json_dumps(root, 0) writes.

#include <jansson.h>

// Loads the API key, applies the request gate and attaches the four tables,
// stopping at the first failure with its error line: 0, or -1.
int Web_service_init();

// Each adds its keys to `js_root` and returns 0; the tables must be attached.
// Whole installation: "user", "accueil_analyse", "accueil_appareil".
int Web_service_get_all(json_t *js_root);
// "devices": every present device.
int Web_service_get_all_actions_statuses(json_t *js_root);
// "analyse": every sensor whose status is not 0.
int Web_service_get_all_sensors_statuses(json_t *js_root);
// "devices" and "plages" of one present device 1..24; nothing otherwise.
int Web_service_get_detailed_action_status(json_t *js_root, int action_number);
// "plages": the intervals of device 1..24 ("action", "start", "end", "days"
// each), an empty array for a device without intervals or another number.
int Web_service_get_interval_list(json_t *js_root, int action_number);
// "analyse" and "historique" of one sensor 1..32 whose status is not 0;
// nothing otherwise.
int Web_service_get_detailed_sensor_status(json_t *js_root, int sensor_number);
// "meteo", "infos", "user", "accueil_analyse", "accueil_appareil", "sensor", "relay".
int Web_service_get_general_status(json_t *js_root);

#if defined(QALVO_PROCESS_STEP)
// The process-step edition: "process", an array of one object whose "etape"
// is the installation's process step (0 none, 1..11).
int Web_service_get_process_status(json_t *js_root);
#endif

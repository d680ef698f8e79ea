#pragma once
// The one routine of the four inventory programs (device-new-cgi,
// device-drop-cgi, probe-new-cgi, probe-drop-cgi), which declare a device or
// a sensor present (with its type) or absent.

// What one program declares, and the words of its answers.
struct Cgi_inventory {
    const char *log_name;       // also the notification's service
    const char *fallback_field; // the number's second name: "nmAction" or "nmSensor"
    const char *record;         // "action" or "sensor", in the answers
    int count;                  // numbers 1..count
    const char *type_field;     // "action" or "sensor"; null: no type is read
    int type_count;             // types 1..type_count
    int (*access)();            // attaches the program's table
    const char *access_error;   // error line when it cannot
    const char *access_answer;  // answer then
    void (*apply)(int number, int type); // the table change
};

// The program's answer after the frame: reads and checks the number (and
// the type), attaches the table, applies the change, sends the notification
// "<log name>?number=<n>[&<type field>=<t>]&api=<key>" and answers "true" or
// "false"; the exit status (1 for a refusal, which changes nothing).
int Cgi_inventory_answer(const Cgi_inventory &program);

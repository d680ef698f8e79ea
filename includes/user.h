#pragma once
// The installation record, shared table "/user.shm".

#include <pthread.h>

#include <cstddef>

typedef struct user_ip_addr_s {
    int ip_version; // 4 or 6
    int addr[16];   // v4: addr[0..3] in written order; v6: addr[0..7] the 16-bit groups
} user_ip_addr_t;

typedef struct user_s {
    int type;  // 0 outdoor pool, 1 indoor pool, 2 outdoor spa, 3 indoor spa
    float volume; // cubic metres
    int lang;  // 0 EN, 1 FR, 2 ES, 3 IT, 4 DE, 5 JP
    int unit;  // 0 metric, 1 imperial
    int user_notification;
    int professional_notification;
    int contract; // 0: the CGI programs send no settings notification
    user_ip_addr_t ip_addr;
    pthread_mutex_t mutex;
    int time_offset;   // local time minus UTC, seconds
    int upload_period; // seconds
#if defined(QALVO_PROCESS_STEP)
    // The process-step edition keeps its three further fields in the first
    // three reserved words of the one installation record, which no program
    // of the main edition reads or writes and the table's creator keeps: both
    // editions share one record, its lock and its contract. A volume word
    // that never held a volume (all bits zero) reads as the default.
    float volume_optic_air;
    float volume_optic_water;
    int process_step; // 0 none, 1..11 the step set through step-set-cgi
    int reserved[124];
#else
    int reserved[127];
#endif
} user_t;

// Layout shared by every program of one build; the board's sizes are fixed.
static_assert(sizeof(user_ip_addr_t) == 68);
static_assert(offsetof(user_t, volume) == 4);
static_assert(offsetof(user_t, contract) == 24);
static_assert(offsetof(user_t, ip_addr) == 28);
static_assert(offsetof(user_t, mutex) == 96);
// Both editions: 127 words after the upload period.
static_assert(offsetof(user_t, reserved) + sizeof(user_t::reserved) == offsetof(user_t, upload_period) + 4 + 127 * 4);
#if defined(QALVO_PROCESS_STEP)
static_assert(offsetof(user_t, volume_optic_air) == offsetof(user_t, upload_period) + 4);
static_assert(offsetof(user_t, volume_optic_water) == offsetof(user_t, upload_period) + 8);
static_assert(offsetof(user_t, process_step) == offsetof(user_t, upload_period) + 12);
static_assert(offsetof(user_t, reserved) == offsetof(user_t, upload_period) + 16);
#endif
#if defined(__arm__)
static_assert(sizeof(pthread_mutex_t) == 24);
static_assert(offsetof(user_t, time_offset) == 120);
static_assert(offsetof(user_t, upload_period) == 124);
#if defined(QALVO_PROCESS_STEP)
static_assert(offsetof(user_t, volume_optic_air) == 128);
static_assert(offsetof(user_t, volume_optic_water) == 132);
static_assert(offsetof(user_t, process_step) == 136);
static_assert(offsetof(user_t, reserved) == 140);
#else
static_assert(offsetof(user_t, reserved) == 128);
#endif
static_assert(sizeof(user_t) == 636);
#endif

extern const user_ip_addr_t USER_DEFAULT_IP_ADDRESS;

// The process's mapping of the table; null while not attached.
extern user_t *_User;

int User_access();
int User_create();
int User_check_lock(int timeout_sec);
void User_unlock_all();

// Getters return the field's default while the table is not attached;
// setters then do nothing.
int User_get_type();
void User_set_type(int val);
float User_get_volume();
void User_set_volume(float val);
int User_get_lang();
void User_set_lang(int val);
int User_get_unit();
void User_set_unit(int val);
int User_get_user_notification();
void User_set_user_notification(int val);
int User_get_professional_notification();
void User_set_professional_notification(int val);
user_ip_addr_t User_get_ip_addr();
void User_set_ip_addr(user_ip_addr_t val);
int User_get_time_offset();
void User_set_time_offset(int val);
int User_get_upload_period();
void User_set_upload_period(int val);
int User_get_contract();
void User_set_contract(int val);

#if defined(QALVO_PROCESS_STEP)
// The process-step edition's fields: 100.0, 50.0 and 0 while not attached
// (and the volumes while their word was never written).
float User_get_volume_optic_air();
void User_set_volume_optic_air(float val);
float User_get_volume_optic_water();
void User_set_volume_optic_water(float val);
int User_get_process_step();
void User_set_process_step(int val);
#endif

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
    int reserved[127];
} user_t;

// Layout shared by every program of one build; the board's sizes are fixed.
static_assert(sizeof(user_ip_addr_t) == 68);
static_assert(offsetof(user_t, volume) == 4);
static_assert(offsetof(user_t, contract) == 24);
static_assert(offsetof(user_t, ip_addr) == 28);
static_assert(offsetof(user_t, mutex) == 96);
#if defined(__arm__)
static_assert(sizeof(pthread_mutex_t) == 24);
static_assert(offsetof(user_t, time_offset) == 120);
static_assert(offsetof(user_t, upload_period) == 124);
static_assert(offsetof(user_t, reserved) == 128);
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

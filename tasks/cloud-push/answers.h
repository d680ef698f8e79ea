/*
 * Declares the jansson-based readers of the sensors and devices answers, with per-sensor and
 * per-device presence arrays sized by SENSORS_COUNT and ACTIONS_NUMBER, and interval readers that
 * fill one interval list per device.
 */
#pragma once
// The parts of the sensors and devices answers: the field readers, the
// nodes, the presences and the intervals.

#include "action.h"
#include "sensor.h"

#include <jansson.h>

#include <array>
#include <vector>

int get_integer_param_from_json_node(json_t *node, const char *key, int *value);
int get_float_param_from_json_node(json_t *node, const char *key, float *value);

// ---- sensors answer -------------------------------------------------------------------

extern int _Sensor_presences[SENSORS_COUNT];

int parse_all_sensor_nodes_from_json_array(json_t *array);
int parse_sensor_node(json_t *node);
int get_sensor_number_from_json_node(json_t *node, int *number);
int configure_sensor_type_from_json_node(json_t *node, int num);
void considere_all_sensors_as_absent();
void considere_sensor_as_present(int num);
void apply_sensor_presences();

// ---- devices answer -------------------------------------------------------------------

extern int _Action_presences[ACTIONS_NUMBER];

// The intervals of an answer, gathered per device before they replace the
// devices' lists.
using Interval_lists_t = std::array<std::vector<interval_t>, ACTIONS_NUMBER>;

int parse_all_action_nodes_from_json_array(json_t *array);
int parse_action_node(json_t *node);
int get_action_number_from_json_node(json_t *node, int *number);
int configure_action_type_from_json_node(json_t *node, int num);
void considere_all_actions_as_absent();
void considere_action_as_present(int num);
void apply_action_presences();
void parse_all_interval_nodes_from_json_array(json_t *array);
// Fills `lists`, which the caller owns, so that the intervals of every node are gathered in one
// place before any device's own list is replaced.
void parse_interval_node(json_t *node, Interval_lists_t &lists);
int get_action_number_from_interval_node(json_t *node, int *number);
int get_interval_from_interval_node(json_t *node, interval_t *itv);
int get_start_time_from_interval_node(json_t *node, interval_t *itv);
int get_stop_time_from_interval_node(json_t *node, interval_t *itv);
// Takes the member name as `key`, so one reader can serve any time member of an interval node.
int get_time_from_interval_node(json_t *node, const char *key, int *timeofday);
int get_days_from_interval_node(json_t *node, interval_t *itv);

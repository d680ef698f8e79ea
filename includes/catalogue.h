#pragma once
// The numbers that the tables' records hold and every program reads: the
// device types and sensor types of the two catalogues, and the codes of a
// device's mode and status and of a sensor's status and calibration status.
// Named once here; the catalogues' texts and defaults stay in common/action
// and common/sensor.

// ---- device types (action_t::type) ---------------------------------------------------

constexpr int DEVICE_NONE = 0; // a record never given a type
constexpr int FILTER_PUMP = 1;
constexpr int PH_MINUS_PUMP = 2;
constexpr int PH_PLUS_PUMP = 3;
constexpr int CHLORINE_PUMP = 4;
constexpr int FLOCCULANT_PUMP = 5;
constexpr int ELECTROLYSIS = 6;
constexpr int HEATING = 7;
constexpr int COVER_OPENING = 8;
constexpr int LIGHTING = 9;
constexpr int VARIABLE_FILTER_PUMP = 10;
constexpr int CLEAN_VALVE = 11;
constexpr int MODBUS_LIGHTING = 12;
constexpr int REDOX_PUMP = 13;
constexpr int AUXILIARY = 14;
constexpr int COVER_CLOSING = 15;
constexpr int LED_LIGHTING = 16;
constexpr int ROBOT = 17;
constexpr int UV_OXY = 18; // UV/oxygen treatment
constexpr int SAUNA = 19;
constexpr int HAMMAM = 20; // the hammam steam generator, on the bus (slave 2)
constexpr int FILLING_VALVE = 21;
constexpr int HAMMAM_LIGHT = 22;   // on the bus, slave 2
constexpr int HAMMAM_ESSENCE = 23; // on the bus, slave 2
constexpr int SECOND_HEATING = 24; // regulated on the Norsup unit's temperature (bus, slave 50)
// The process-step edition's further types, 25 to 31: five valves and
// two pumps (common/action, includes/edition.h).

// The last type of the main edition's catalogue.
constexpr int DEVICE_TYPES = 24;

// ---- a device's mode (action_t::mode) and status (action_t::status) -------------------

constexpr int MODE_OFF = 0;
constexpr int MODE_ON = 1;   // on by hand
constexpr int MODE_AUTO = 2; // automatic: the regulation decides the status

constexpr int STATUS_OFF = 0;
constexpr int STATUS_ON = 1;
// On, its speed sent as a pulse train (LED lighting): set by relay-daemon
// only, left as it is by the regulation.
constexpr int STATUS_SEQUENCE_SENT = 2;

// ---- sensor types (sensor_t::type) -----------------------------------------------------

constexpr int SENSOR_NONE = 0;
constexpr int SENSOR_TEMPERATURE = 1;
constexpr int SENSOR_SALINITY = 2;
constexpr int SENSOR_PRESSURE = 3;
constexpr int SENSOR_PH = 4;
constexpr int SENSOR_ORP = 5; // redox
constexpr int SENSOR_EC = 6;  // conductivity
constexpr int SENSOR_MODBUS_CHLORINE = 7; // on the bus (slave 1); its third raw value is its temperature
constexpr int SENSOR_CHLORINE = 8;
constexpr int SENSOR_FLOW = 9;
constexpr int SENSOR_PH_MINUS_CAN = 10; // can-level contacts: 1.0 when the can is empty
constexpr int SENSOR_FLOCCULANT_CAN = 11;
constexpr int SENSOR_CHLORINE_CAN = 12;
constexpr int SENSOR_COVER_CLOSED = 13;
constexpr int SENSOR_WATER_LEVEL = 14;
constexpr int SENSOR_CONTACT = 15;
constexpr int SENSOR_OTHER = 16;
constexpr int SENSOR_SECOND_TEMPERATURE = 17;
constexpr int SENSOR_NORSUP_TEMPERATURE = 18; // the Norsup unit's temperature, on the bus (slave 50)
constexpr int SENSOR_HAMMAM_TEMPERATURE = 19; // the hammam generator's temperature, on the bus (slave 2)
constexpr int SENSOR_HIGH_FLOAT = 20;
constexpr int SENSOR_MIDDLE_FLOAT = 21;
constexpr int SENSOR_BOTTOM_FLOAT = 22;
constexpr int SENSOR_UNNAMED = 23; // a type without name or unit

// ---- a sensor's status (sensor_t::status) and calibration status ------------------------

// 0 absent; any other value present (the web interface and the remote server
// may store further numbers).
constexpr int SENSOR_ABSENT = 0;
constexpr int SENSOR_PRESENT = 1;

constexpr int CALIBRATION_NONE = 0;    // the raw value is used as calibrated value
constexpr int CALIBRATION_APPLIED = 1; // the polynomial applies
constexpr int CALIBRATION_RUNNING = 2; // values stored but not marked available nor fed to the input parameters

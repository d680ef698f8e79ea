#pragma once
// The numbers that the tables' records hold and every program reads: the
// device types and sensor types of the two catalogues, and the codes of a
// device's mode, offered modes, programme and status and of a sensor's
// status and calibration status. Named once here; the catalogues' texts and
// defaults stay in common/action and common/sensor, in tables indexed by
// these numbers.
//
// The numbers live in the shared tables and travel to and from the web
// interface and the remote server: not one of them may change.

// ---- device types (action_t::type) ---------------------------------------------------

// Not "no device": the type of a record never given one.
constexpr int DEVICE_TYPE_NONE = 0;
constexpr int FILTER_PUMP = 1;
constexpr int PH_MINUS_PUMP = 2;
constexpr int PH_PLUS_PUMP = 3;
constexpr int CHLORINE_PUMP = 4;
constexpr int FLOCCULANT_PUMP = 5;
constexpr int ELECTROLYSIS = 6;
constexpr int HEATING = 7;
constexpr int COVER_OPENING = 8; // the cover motor's opening output ("Roller open")
constexpr int LIGHTING = 9;
constexpr int VARIABLE_FILTER_PUMP = 10;
constexpr int CLEAN_VALVE = 11;
constexpr int MODBUS_LIGHTING = 12;
constexpr int REDOX_PUMP = 13;
constexpr int AUXILIARY = 14;
constexpr int COVER_CLOSING = 15; // the cover motor's closing output ("Roller close")
constexpr int LED_LIGHTING = 16;
constexpr int ROBOT = 17;
constexpr int UV_OXY = 18; // UV/oxygen treatment
constexpr int SAUNA = 19;
constexpr int HAMMAM = 20; // the hammam steam generator, on the bus (slave 2)
constexpr int FILLING_VALVE = 21;
constexpr int HAMMAM_LIGHT = 22;   // on the bus, slave 2
constexpr int HAMMAM_ESSENCE = 23; // on the bus, slave 2
constexpr int SECOND_HEATING = 24; // regulated on the Norsup unit's temperature (bus, slave 50)

// The last type of the main edition's catalogue.
constexpr int DEVICE_TYPES = 24;

// The process-step edition's further types (includes/edition.h): five valves
// and two pumps, programmed as the dosing devices are.
constexpr int STEP_VALVE_VA1 = 25;
constexpr int STEP_VALVE_V01 = 26;
constexpr int STEP_VALVE_V03 = 27;
constexpr int STEP_VALVE_VS1 = 28;
constexpr int STEP_VALVE_VAIR = 29;
constexpr int STEP_SPR_PUMP = 30;
constexpr int STEP_PRESSURE_PUMP = 31; // its set-point is a pressure, in millibar

// The last type of the process-step edition's catalogue.
constexpr int STEP_DEVICE_TYPES = 31;

// ---- a device's mode (action_t::mode) and the modes it offers (action_t::modes_list) ----

constexpr int MODE_OFF = 0;
constexpr int MODE_ON = 1;   // on by hand
constexpr int MODE_AUTO = 2; // automatic: the regulation decides the status

// Only the second list offers automatic mode.
constexpr int MODES_ON_OFF = 0;
constexpr int MODES_ON_OFF_AUTO = 1;
constexpr int MODES_OPENING_OFF = 2;
constexpr int MODES_CLOSING_OFF = 3;

// ---- a device's programme code (action_t::codesequence) --------------------------------

// Its meaning depends on the type. The devices programmed "Plage/Eco/Max"
// (the dosing devices, the heaters, the hammam and sauna, most others):
constexpr int PROGRAMME_PLAGE = 0; // its own time intervals
constexpr int PROGRAMME_ECO = 1;
constexpr int PROGRAMME_MAX = 2;
// A filter pump, "Plage/Night/Day/Winter" (0 is its own intervals too):
constexpr int PROGRAMME_NIGHT = 1;
constexpr int PROGRAMME_DAY = 2;
constexpr int PROGRAMME_WINTER = 3;

// ---- a lighting device's colour programme (action_t::speed) ---------------------------

// 0 (none) to this one; relay-daemon sends programme n to LED lighting as n
// pulses.
constexpr int LAST_COLOUR_PROGRAMME = 18;

// ---- a device's status (action_t::status) ----------------------------------------------

constexpr int STATUS_OFF = 0;
constexpr int STATUS_ON = 1;
// On, its speed sent as a pulse train (LED lighting): set by relay-daemon
// only, left as it is by the regulation.
constexpr int STATUS_SEQUENCE_SENT = 2;

// ---- sensor types (sensor_t::type) -----------------------------------------------------
// The last one is SENSORS_TYPE_COUNT (sensor.h).

// Not "no sensor" (a device's sensor number 0): the type of a record never given one.
constexpr int SENSOR_TYPE_NONE = 0;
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
constexpr int SENSOR_CONTACT = 15; // the door contact of the hammam and sauna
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
// What declaring a sensor stores; a calibration starts only on a sensor of
// exactly this status.
constexpr int SENSOR_PRESENT = 1;

constexpr int CALIBRATION_NONE = 0;    // the raw value is used as calibrated value
constexpr int CALIBRATION_APPLIED = 1; // the polynomial applies
constexpr int CALIBRATION_RUNNING = 2; // values stored but not marked available nor fed to the input parameters

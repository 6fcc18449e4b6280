/*
 * libtarnkel-1.3: driver library for the TarnKEL sensor-array measurement device.
 *
 * Every function returns an int status: 0 is success. Any other value carries
 * the failure category in its top byte (see TARNKEL_STATUS_*) and a running
 * number in its low 24 bits; fetch the message with TarnKelGetErrorLength and
 * TarnKelGetError. The library keeps the messages of the newest 4096
 * failures; an older message that was never fetched is dropped (its length
 * reads 0). Text outputs are caller buffers of TARNKEL_TEXT_SIZE bytes,
 * cleared and then filled with a zero-terminated text. Device handles come
 * from TarnKelOpen or TarnKelOpenNetwork and stay valid until TarnKelClose.
 *
 * All calls are serialised by one library-wide lock; any thread may call.
 */
#ifndef TARNKEL_H
#define TARNKEL_H

#include <stdint.h>

#if defined(TARNKEL_BUILDING_LIBRARY)
#define TARNKEL_EXPORT __attribute__((visibility("default")))
#else
#define TARNKEL_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Size of every text output buffer. */
#define TARNKEL_TEXT_SIZE 1024

/*
 * Decoded frames. Every frame read delivers, per frame, TARNKEL_FRAME_VALUES
 * floats into `vbuffer` and TARNKEL_FRAME_IO_VALUES ints into `buffer`, each
 * input at a fixed place whatever the input frame and whatever order its ids
 * were given in; an input that is not in the input frame reads 0. Frame k of
 * a read that delivers several starts at vbuffer + k * TARNKEL_FRAME_VALUES
 * and buffer + k * TARNKEL_FRAME_IO_VALUES.
 *
 *   vbuffer[TARNKEL_VALUE_ANALOG(n)]  analog input n (0..3), volts
 *   vbuffer[TARNKEL_VALUE_SENSOR(n)]  sensor n (0..63)
 *   buffer[TARNKEL_IO_PORT0]          digital port 0 level
 *   buffer[TARNKEL_IO_PORT1]          digital port 1 level
 *   buffer[TARNKEL_IO_COUNTER]        counter, all 32 bits
 *   buffer[TARNKEL_IO_TRIGGER]        trigger word
 *
 * On the wire (what fills the device FIFO) a frame is one 16-bit word per
 * input, two for the counter, always in this order: the selected sensors by
 * ascending n, the analog inputs by ascending n, digital port 0, digital
 * port 1, counter (high word, low word), trigger. So a frame takes 2 bytes
 * per input plus 2 for the counter, which bounds how many frames the FIFO
 * holds (TarnKelCalculateMaxBufferedInputFrames).
 */
#define TARNKEL_FRAME_VALUES 68
#define TARNKEL_FRAME_IO_VALUES 4
#define TARNKEL_VALUE_ANALOG(n) (n)
#define TARNKEL_VALUE_SENSOR(n) (4 + (n))
#define TARNKEL_IO_PORT0 0
#define TARNKEL_IO_PORT1 1
#define TARNKEL_IO_COUNTER 2
#define TARNKEL_IO_TRIGGER 3

/* Status categories: the top byte of a non-zero status. */
#define TARNKEL_STATUS_CATEGORY(status) ((unsigned)(status) & 0xFF000000u)
#define TARNKEL_STATUS_INVALID_ARGUMENT 0x80000000u
#define TARNKEL_STATUS_OUT_OF_RANGE 0x40000000u
#define TARNKEL_STATUS_LOGIC_ERROR 0x20000000u
#define TARNKEL_STATUS_RUNTIME_ERROR 0x10000000u
#define TARNKEL_STATUS_OTHER 0x00000000u

/* Device types (enumeration filters and the one concrete type). */
#define TARNKEL_DEVICE_TYPE_ALL ((int)0x9E210000)
#define TARNKEL_DEVICE_TYPE_USB ((int)0x9E210001)
#define TARNKEL_DEVICE_TYPE_TARNKEL ((int)0x9E2135A0)

/* Inputs and peripherals. */
#define TARNKEL_DIGITAL_PORT_0 ((int)0x9E211000)
#define TARNKEL_DIGITAL_PORT_1 ((int)0x9E211001)
#define TARNKEL_ANALOG_INPUT(n) ((int)(0x9E211100u + (unsigned)(n))) /* n = 0..3 */
#define TARNKEL_SENSOR(n) ((int)(0x9E211B00u + (unsigned)(n)))       /* n = 0..63 */
#define TARNKEL_COUNTER ((int)0x9E211500)
#define TARNKEL_TRIGGER ((int)0x9E211600)

/* Trigger configurations. */
#define TARNKEL_TRIGGER_OUTPUT0 ((int)0x9E211900)
#define TARNKEL_TRIGGER_OUTPUT1 ((int)0x9E211901)
#define TARNKEL_TRIGGER_INPUT0 ((int)0x9E211902)
#define TARNKEL_TRIGGER_INPUT1 ((int)0x9E211903)
#define TARNKEL_TRIGGER_INPUT2 ((int)0x9E211904)

/* Counter configurations. */
#define TARNKEL_COUNTER_INPUT0 ((int)0x9E211A00)
#define TARNKEL_COUNTER_INPUT1 ((int)0x9E211A01)
#define TARNKEL_COUNTER_INPUT2 ((int)0x9E211A02)

/* ---- Errors and versions ---------------------------------------------- */

/* Length in bytes of the message stored under `code` (no terminator), or 0. */
TARNKEL_EXPORT int TarnKelGetErrorLength(int code);
/* Copies the message of `code` into `buffer` (length + 1 zeroed bytes) and
   forgets it. Writes nothing when no message is stored. */
TARNKEL_EXPORT void TarnKelGetError(int code, char* buffer);
/* "1.3" into a 1024-byte buffer. */
TARNKEL_EXPORT int TarnKelGetApiVersion(char* version);
/* "1.2" into a 1024-byte buffer. */
TARNKEL_EXPORT int TarnKelGetUsbBaseVersion(char* version);

/* ---- Enumeration and opening ------------------------------------------ */

/* Rescans USB for devices of `type`; stores how many were found in *count. */
TARNKEL_EXPORT int TarnKelBeginEnumerate(int* count, int type);
/* Identifier, device type and firmware version ("1.4") of entry `index` of
   the last scan. `ident` and `version` are 1024-byte buffers. */
TARNKEL_EXPORT int TarnKelGetIdentifier(int index, char* ident, int* type, char* version);
/* Opens the USB device `ident` from the last scan. Fails with
   "Device already opened." when it is open already. */
TARNKEL_EXPORT int TarnKelOpen(const char* ident, int* handle);
/* Connects to a device at a numeric IPv4/IPv6 `host` and `port`, verifies it
   and opens it. `version` (1024 bytes) receives the firmware version; a null
   `version` is refused before connecting. */
TARNKEL_EXPORT int TarnKelOpenNetwork(const char* host, int port, int* handle, int type,
                                      char* version);
/* Closes the device and forgets the handle. Always returns 0. */
TARNKEL_EXPORT int TarnKelClose(int handle);

/* ---- Device ------------------------------------------------------------ */

/* Returns the device to its defaults and resets all peripherals. */
TARNKEL_EXPORT int TarnKelResetDevice(int handle);
/* Writes `mask` to the peripheral reset register. */
TARNKEL_EXPORT int TarnKelResetPeripherals(int handle, int mask);
/* Device parameter `id`: 0 analog inputs, 2 sensors, 3 digital ports,
   4 counters, 5 triggers, 6 16-bit words per transfer; -1 when unknown. */
TARNKEL_EXPORT int TarnKelGetDeviceParameter(int handle, int id, int* value);
/* "TarnKEL@<serial>" into a 1024-byte buffer. */
TARNKEL_EXPORT int TarnKelGetSerialNumber(int handle, char* buffer);
/* The device has no temperature sensor: 0.0. Refused during acquisition. */
TARNKEL_EXPORT int TarnKelGetTemperature(int handle, float* temperature);
/* Name of a peripheral or input id ("AI-0", "SENSOR-63", ...), 1024 bytes. */
TARNKEL_EXPORT int TarnKelGetPeripheralName(int handle, int id, char* name);
/* Number of lines of a digital port. */
TARNKEL_EXPORT int TarnKelGetDigitalPortIoCount(int handle, int port, int* ioCount);
/* Name of line `io` of a digital port ("TRG", "IO-0", ...), 1024 bytes. */
TARNKEL_EXPORT int TarnKelGetDigitalPortIoName(int handle, int port, int io, char* name);

/* ---- Peripherals and front end ----------------------------------------- */

/* One bit per line: 1 drives the line as an output. */
TARNKEL_EXPORT int TarnKelSetDigitalPortOutputEnableMask(int handle, int port, int mask);
/* Sets the output levels of a digital port, one bit per line. */
TARNKEL_EXPORT int TarnKelWriteDigitalPort(int handle, int port, int value);
/* Reads the line levels of a digital port (0..255). */
TARNKEL_EXPORT int TarnKelReadDigitalPort(int handle, int port, int* value);
/* One sample of an analog input, in volts. Refused during acquisition. */
TARNKEL_EXPORT int TarnKelReadAnalogInput(int handle, int input, float* value);
/* Sensitivity 0..63 of a sensor column 0..7 (values outside are clamped). */
TARNKEL_EXPORT int TarnKelSetColumnSensitivity(int handle, int column, int value);
TARNKEL_EXPORT int TarnKelGetColumnSensitivity(int handle, int column, int* value);
/* Drive voltage as a fraction 0.0..1.0 of full scale (clamped). */
TARNKEL_EXPORT int TarnKelSetDriveVoltage(int handle, float value);
TARNKEL_EXPORT int TarnKelGetDriveVoltage(int handle, float* value);
/* Trigger configuration (TARNKEL_TRIGGER_*) and enable flag. */
TARNKEL_EXPORT int TarnKelSetTriggerConfig(int handle, int trigger, int configId);
TARNKEL_EXPORT int TarnKelGetTriggerConfig(int handle, int trigger, int* triggerConfigId);
TARNKEL_EXPORT int TarnKelSetTriggerEnable(int handle, int trigger, int enable);
TARNKEL_EXPORT int TarnKelGetTriggerEnable(int handle, int trigger, int* enable);
/* Counter: reset, configuration (TARNKEL_COUNTER_*), enable flag, count.
   Only one of trigger and counter can be enabled at a time. */
TARNKEL_EXPORT int TarnKelResetCounter(int handle, int counter);
TARNKEL_EXPORT int TarnKelSetCounterConfig(int handle, int counter, int configId);
TARNKEL_EXPORT int TarnKelGetCounterConfig(int handle, int counter, int* counterConfigId);
TARNKEL_EXPORT int TarnKelSetCounterEnable(int handle, int counter, int enable);
TARNKEL_EXPORT int TarnKelGetCounterEnable(int handle, int counter, int* enable);
/* The 32-bit count, zero-extended. */
TARNKEL_EXPORT int TarnKelReadCounter(int handle, int counterId, int64_t* counter);

/* ---- Frames ------------------------------------------------------------ */

/* How many frames of the current input frame the device FIFO can hold. */
TARNKEL_EXPORT int TarnKelCalculateMaxBufferedInputFrames(int handle, int* frameCount);
/* Selects the inputs of every frame (ids above, in any order). */
TARNKEL_EXPORT int TarnKelSetupInputFrame(int handle, int* ios, int count);
/* Starts a timed acquisition at `frameRate` frames/s (-1.0: timed by the
   trigger input) of `frameCount` frames (-1: continuous). Stores the rate the
   device really runs. */
TARNKEL_EXPORT int TarnKelStartDataAcquisition(int handle, int externalStart, float frameRate,
                                               int frameCount, float* correctedFrameRate);
TARNKEL_EXPORT int TarnKelStopDataAcquisition(int handle);
/* One frame on demand: 68 floats into vbuffer, 4 ints into buffer. */
TARNKEL_EXPORT int TarnKelReadFrame(int handle, float* vbuffer, int* buffer);
/* All whole frames available (at most one transfer's worth: device parameter
   6 * 2 bytes); *transferred frames of 68 floats and 4 ints each. */
TARNKEL_EXPORT int TarnKelReadNonBlocking(int handle, float* vbuffer, int* buffer,
                                          int* transferred);
/* Exactly frameCount frames; gives up when no frame arrives for a while. */
TARNKEL_EXPORT int TarnKelReadBlocking(int handle, float* vbuffer, int* buffer, int frameCount);

/* ---- Raw access (service tools; no state checks) ----------------------- */

TARNKEL_EXPORT int __TarnKelReadBlock(int handle, uint32_t address, uint8_t* buffer, int length);
TARNKEL_EXPORT int __TarnKelWriteBlock(int handle, uint32_t address, const uint8_t* buffer,
                                       int length);
TARNKEL_EXPORT int __TarnKelReadRegister(int handle, uint32_t address, uint32_t* value);
TARNKEL_EXPORT int __TarnKelWriteRegister(int handle, uint32_t address, uint32_t value);

#ifdef __cplusplus
}
#endif

/* C++ only: the lock that serialises every call into the library. A C++
   program may hold it to make several calls one step; a C program has no use
   for it and does not see it. */
#ifdef __cplusplus
#include <mutex>
extern "C" TARNKEL_EXPORT std::mutex _apiLock;
#endif

#endif /* TARNKEL_H */

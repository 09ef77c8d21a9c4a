// What the transfer operations share: the two transfer buffers, the event
// handler the driver calls on line errors and overflows, the wait for the
// device's ready sign, the handshaked send of one character, and the report
// of a port that cannot be opened.
//
// The modem signals are "in use" when Settings.ControlSignals is 2; any
// other value switches both waits off.
//
// The screen header, the message texts, the running menu entry and the last
// key are the session's (session/), below the transfers.
#pragma once

#include <cstdint>

#include "console/file_picker.h"
#include "platform/counted_string.h"
#include "platform/cpu/cpu.h"

namespace lirvax {

inline constexpr uint16_t kTransferBufferBytes = 8192;
// The send operations declare only this much of the transmit buffer: the
// driver's character write waits while it is full, which paces the sending.
inline constexpr uint16_t kSendRingBytes = 16;

// Menu entries whose operations are receptions (the event handler acts only
// while one of them runs).
inline constexpr int16_t kReceiveAsciiEntry = 2;
inline constexpr int16_t kReceiveBinaryEntry = 3;

// Results of SendHandshaked.
enum SendResult : uint8_t {
  kSendDone = 0,       // the character is queued
  kSendAbandoned = 1,  // Esc was pressed; the character was not sent
  kSendTimedOut = 2,   // about two seconds without CTS; not sent, notice shown
};

// More than this many BIOS ticks (18.2 a second) of waiting for CTS is a
// time-out: the notice shows once 36 ticks (about 1.98 s) have passed.
inline constexpr int32_t kCtsTimeoutTicks = 35;

struct TransferState {
  // Handed to the driver on every open: all 8192 bytes of the receive
  // buffer; the first 16 (sending) or all (receiving) of the transmit one.
  FarPtr TransferRxBuffer;
  FarPtr TransferTxBuffer;
  // Set by the event handler when it stopped a reception; the receptions
  // clear it when they start and end their loop once it is set.
  volatile bool StopReception = false;
  // The character the text reception received last, or the one the text
  // sender is sending; the event handler overwrites it while it empties
  // the port and the keyboard.
  volatile uint8_t CurrentChar = 0;
  // The settings' port's count of lost lines (SerialLineLosses) when it was
  // last noted: at each opening and at each TransferLineLost.
  uint32_t lineLossesNoted = 0;
};

extern TransferState Transfer;

// Start-up (after the processor and its real-mode memory are up): the two
// buffers are reserved and the state is cleared. Tests call it after
// CpuReset as the reset between cases.
void TransferStart();

// The program's EventHandler, in the form the driver calls (port number,
// event word). During a reception (menu entry 2 or 3) a line error or an
// overflow is shown in a box over message 12, the device is told to stop
// (DTR and RTS off), the port Settings.PortNumber is emptied and closed,
// StopReception is set, waiting keys are discarded and a key is awaited,
// which stays in the keyboard buffer; the box is then closed. At any other
// time, and for events other than line errors and overflows, it does
// nothing. A break on a line the host found gone is shown as kLineLostText.
// Its driver requests use a block of its own.
void SerialEventHandler(uint16_t port, uint16_t eventWord);

// What the handler does to stop a reception, after its box: StopReception
// set, the device told to stop (DTR and RTS off), the port emptied and
// closed.
void StopReceptionNow();
// The same for a command told to stop (transfer_report.h): a program being
// received (recording) is dropped as a line error drops it, and reported.
void StopReceptionOnRequest(bool recording);

// The text the handler shows for an event word: the overflow text for code
// 2, the name of the highest error bit for code 1, empty for other codes.
// A break while lineLost (the host found the line gone) is kLineLostText.
CountedString<30> EventText(uint16_t eventWord, bool lineLost = false);

// With the modem signals in use, waits until the device on port shows DSR,
// RI or DCD (the notice of message 46 meanwhile) or until Esc: true when
// ready or not in use, false on Esc. The key read is left in LastKey.
[[nodiscard]] bool WaitDeviceReady(uint8_t port);

// Queues ch on Settings.PortNumber. Without the modem signals at once (the
// driver waits while its send ring is full), unless a key is waiting: Esc
// gives kSendAbandoned (ch not sent), any other key is read and dropped.
// With them only while CTS is high and nothing is still queued; after more
// than 35 ticks of waiting it returns kSendTimedOut with message 42 on
// screen (callers retry with the same character); Esc gives
// kSendAbandoned. The first character that goes closes the notice.
[[nodiscard]] SendResult SendHandshaked(uint8_t ch);

// After SerialOpen: true when the port opened. Otherwise shows a box with
// the port and the host's reason (SerialLastOpenError) over message 12,
// waits for a key and closes the box, and returns false: the caller sends
// or receives nothing.
[[nodiscard]] bool PortOpenedOrReported(uint8_t port);

// Rows top to bottom of the screen cleared (in the current attribute); the
// full screen is the window afterwards.
void ClearScreenRows(int16_t top, int16_t bottom);

// The file picker of a send operation: rows 4 on cleared, messages 41 and
// 36 on rows 5 and 6, the interactive picker with marking on, started
// again while it ends on an F-key. What the last call picked goes to
// picked; returns how many places are marked.
int PickFilesToSend(TextView spec, TextView extra, PickerResult& picked);

// The text that names a line the host found gone (its other end closed, a
// device unplugged, a device server lost), beside the 8250's four line-error
// texts: the driver sees such a line only as a break.
inline constexpr const char* kLineLostText = "Line lost";

// Notes the settings' port's count of lost lines (OpenTransferPort does it
// when the port opens).
void TransferNoteLineLosses();
// True when the host found the line of the settings' port gone since the
// count was last noted; notes the new count.
[[nodiscard]] bool TransferLineLost();

// The port of the settings as the driver takes it (Settings.PortNumber).
uint8_t TransferPort();

// Sets the line of the settings' port (rate as the settings keep it,
// parity as the driver numbers it, data bits, 1 stop bit) and opens it with
// the module buffers, txBytes of TransferTxBuffer as its send ring, base and
// IRQ from ComPortTable; then PortOpenedOrReported.
[[nodiscard]] bool OpenTransferPort(int16_t rate, uint8_t parity, uint8_t dataBits,
                                    uint16_t txBytes);

// The name a send cycle opens. A name typed or picked with Enter opens as
// given when it does, else behind pickerDir (the picker's PickerDir); a
// marked name (marked) is a name of the listing and opens only behind
// pickerDir, so that
// a file of the same name in the current folder is never sent in its
// place. False when it does not open (the cycle then sends nothing).
bool ResolvePickedName(TextView name, bool marked, TextView pickerDir,
                       CountedString<255>& resolved);
// A box naming a file (its end when it is too long for the box) over the
// reason it was not sent, or not sent whole, and the key prompt of message
// 12; waits for a key and closes the box.
void ReportFileProblem(TextView name, TextView reason);
// The reason given for a marked file that is gone when its turn comes.
inline constexpr const char* kFileGoneText = "the file is gone: it was not sent";
// Takes the first place still marked in picked: clears its mark and gives
// its name as the file system has it (its full name, or its cell text
// without the padding blanks when the picker kept none). False when none is
// marked any more.
bool TakeNextMarkedPlace(PickerResult& picked, CountedString<255>& name);

// The box text for an open that failed with status on port: the host's
// reason when it gave one, else the port and the driver's status.
CountedString<255> OpenFailureText(uint8_t port, uint16_t status);

}  // namespace lirvax

// The scanner connection: its state, the event filter that the program's
// loop runs on every event first, the transfer of each scanned image to the
// main window and the orderly close of the source and the source manager.
//
// Open states: nothing open, source manager open, source open, source
// enabled. The close steps go back one state each and refuse to skip one.
// Until a connection is opened the filter answers false at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/scanner/scanner_source.h"

namespace cx {

// The main window as the transfer talks to it. A window handed an image owns
// it. Sent notices are handled before the call returns (the next transfer
// waits for them); posted ones later, in the window's own turn.
class AcquisitionWindow {
public:
    virtual ~AcquisitionWindow() = default;
    // A transfer has finished: the image with its description, or none
    // (failed, cancelled or no image).
    virtual void sendTransferDone(ScannedImageHandle image, const ScanImageInfo* info) = 0;
    virtual void postTransferDone(ScannedImageHandle image, const ScanImageInfo* info) = 0;
    // The source asked to be closed and the connection was closed.
    virtual void postClosedAcquisition() = 0;
};

// The one connection of the program.
struct AcquisitionConnection {
    // The source manager (the library and its entry point).
    std::unique_ptr<ScanSourceManager> manager;
    ScanSourceIdentity applicationIdentity{0, "Quillmark Cantorixon"};
    ScanSourceIdentity sourceIdentity;
    // The window the source manager was opened for.
    AcquisitionWindow* parent = nullptr;
    bool sourceManagerOpen = false;
    bool sourceOpen = false;
    bool sourceEnabled = false;
    // 0: no transfer wanted; otherwise images are transferred when ready.
    std::int16_t AcqFlag = 0;
    // The description of the image being transferred.
    ScanImageInfo imageInfo;
    // The count of images still pending after the last transfer.
    std::int16_t pendingTransfers = 0;
    // Why the last transfer gave no image (the source's words), for the user.
    std::string lastError;
};

AcquisitionConnection& acquisitionConnection();
// Closes what is open and forgets the manager.
void resetAcquisitionConnection();

// Opens a connection: the source manager for the window, its default source,
// and enables the source with transfers wanted. False (everything opened
// closed again) when a step fails, with the reason in `error`.
bool openAcquisition(std::unique_ptr<ScanSourceManager> manager, AcquisitionWindow& window,
                     std::string* error = nullptr);

// The loop's filter: true when the event was the source's and must not be
// handled further.
bool ProcessTWMessage(const ScanLoopEvent& event, AcquisitionWindow& window);
void TWTransferImage(AcquisitionWindow& window);
void DoNativeTransfer(AcquisitionWindow& window);
void CloseConnection();
bool TWDisableDS();
bool TWCloseDS();
bool TWCloseDSM();
bool isSourceManagerOpen();
bool isSourceOpen();

}  // namespace cx

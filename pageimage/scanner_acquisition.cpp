/*
 * Runs one scanner session at a time over a single shared connection: opening raises it step by
 * step, the event filter starts transfers or closes on the source's messages, and the images go on
 * to the window. The open flags record how far the connection has come. The close steps check
 * them, so disabling the source, closing it and closing the source manager must run in that order.
 */
#include "pageimage/scanner_acquisition.h"

namespace cx {

namespace {

AcquisitionConnection& conn() { return acquisitionConnection(); }

// A failed end-of-transfer acknowledgement is ignored: the count stays 0.
void acknowledgeTransfer() {
    AcquisitionConnection& c = conn();
    int pending = 0;
    if (c.manager && c.manager->endTransfer(pending) == ScanReturn::Success) {
        c.pendingTransfers = static_cast<std::int16_t>(pending);
    } else {
        c.pendingTransfers = 0;
    }
}

}  // namespace

AcquisitionConnection& acquisitionConnection() {
    static AcquisitionConnection connection;
    return connection;
}

void resetAcquisitionConnection() {
    CloseConnection();
    AcquisitionConnection& c = conn();
    // A manager is still here only if a close step refused or was not reached, so all three calls
    // are made whatever they return.
    if (c.manager) {
        // Whatever refused to close before goes now.
        c.manager->disableSource();
        c.manager->closeSource();
        c.manager->closeSourceManager();
    }
    c = AcquisitionConnection{};
}

bool openAcquisition(std::unique_ptr<ScanSourceManager> manager, AcquisitionWindow& window, std::string* error) {
    AcquisitionConnection& c = conn();
    if (!manager || c.sourceManagerOpen) {
        if (error) *error = manager ? "an acquisition is already under way" : "no scanner library";
        return false;
    }
    c.manager = std::move(manager);
    c.parent = &window;
    // Reads the reason first, since a successful TWCloseDSM releases the manager. Steps not yet
    // reached are refused by their own flags, and a source manager that would not close keeps its
    // object.
    auto failed = [&] {
        if (error && c.manager) *error = c.manager->lastError();
        c.AcqFlag = 0;
        TWCloseDS();
        TWCloseDSM();
        if (!c.sourceManagerOpen) c.manager.reset();
        return false;
    };
    if (c.manager->openSourceManager() != ScanReturn::Success) return failed();
    c.sourceManagerOpen = true;
    if (c.manager->openDefaultSource(c.sourceIdentity) != ScanReturn::Success) return failed();
    c.sourceOpen = true;
    // Set before enabling, because the event filter passes over ready images while the flag is 0.
    c.AcqFlag = 1;
    if (c.manager->enableSource() != ScanReturn::Success) return failed();
    c.sourceEnabled = true;
    return true;
}

bool ProcessTWMessage(const ScanLoopEvent& event, AcquisitionWindow& window) {
    AcquisitionConnection& c = conn();
    if (!c.sourceManagerOpen || !c.sourceOpen || !c.manager) return false;
    ScanSourceMessage message = ScanSourceMessage::None;
    const ScanReturn rc = c.manager->processEvent(event, message);
    if (message == ScanSourceMessage::TransferReady) {
        if (c.AcqFlag != 0) TWTransferImage(window);
    } else if (message == ScanSourceMessage::CloseRequest) {
        // Each step runs only if the one before succeeded, so the window hears of the close only
        // when the whole connection is down.
        if (TWDisableDS() && TWCloseDS() && TWCloseDSM()) window.postClosedAcquisition();
    }
    return rc == ScanReturn::SourceEvent;
}

void TWTransferImage(AcquisitionWindow& window) { DoNativeTransfer(window); }

// Transfers images until the acknowledgement reports none pending. With two pages, the first
// leaves a count of 1 and is sent, so the window has handled it before imageInfo is overwritten;
// the second leaves 0, so the connection closes and the image is posted.
void DoNativeTransfer(AcquisitionWindow& window) {
    AcquisitionConnection& c = conn();
    c.pendingTransfers = 0;
    do {
        ScannedImageHandle image;
        ScanReturn rc = ScanReturn::Failure;
        if (c.manager && c.manager->imageInfo(c.imageInfo) == ScanReturn::Success)
            rc = c.manager->nativeTransfer(image);
        c.lastError.clear();
        if (rc == ScanReturn::Failure) {
            c.lastError = c.manager ? c.manager->lastError() : std::string();
            if (c.lastError.empty()) c.lastError = "the scanner did not deliver an image";
        }
        acknowledgeTransfer();
        if (rc == ScanReturn::TransferDone) {
            const bool last = c.pendingTransfers == 0;
            if (last && image) CloseConnection();
            if (!image) {
                window.postTransferDone(nullptr, nullptr);
            } else if (!last) {
                window.sendTransferDone(std::move(image), &c.imageInfo);
            } else {
                window.postTransferDone(std::move(image), &c.imageInfo);
            }
        } else {
            // With more images pending, a failed one leaves the connection open and the loop goes
            // on to the next.
            if (c.pendingTransfers == 0) CloseConnection();
            window.postTransferDone(nullptr, nullptr);
        }
    } while (c.pendingTransfers != 0);
    c.AcqFlag = 0;
}

// Works only from an enabled source: if disabling is refused, nothing further is closed and
// AcqFlag keeps its value.
void CloseConnection() {
    const bool disabled = TWDisableDS();
    if (disabled && TWCloseDS()) TWCloseDSM();
    if (disabled) conn().AcqFlag = 0;
}

bool TWDisableDS() {
    AcquisitionConnection& c = conn();
    if (!c.sourceEnabled || !c.manager) return false;
    // The flag drops only after the source agrees, so a refused call leaves the state as it was
    // and can be repeated.
    if (c.manager->disableSource() != ScanReturn::Success) return false;
    c.sourceEnabled = false;
    return true;
}

bool TWCloseDS() {
    AcquisitionConnection& c = conn();
    if (!c.sourceOpen || c.sourceEnabled || !c.manager) return false;
    if (c.manager->closeSource() != ScanReturn::Success) return false;
    c.sourceOpen = false;
    c.sourceIdentity.id = 0;
    c.sourceIdentity.productName.clear();
    return true;
}

bool TWCloseDSM() {
    AcquisitionConnection& c = conn();
    if (!c.sourceManagerOpen || c.sourceOpen || !c.manager) return false;
    if (c.manager->closeSourceManager() != ScanReturn::Success) return false;
    c.sourceManagerOpen = false;
    c.sourceIdentity.id = 0;
    // The library goes with the source manager.
    c.manager.reset();
    return true;
}

bool isSourceManagerOpen() { return conn().sourceManagerOpen; }

bool isSourceOpen() { return conn().sourceOpen; }

}  // namespace cx

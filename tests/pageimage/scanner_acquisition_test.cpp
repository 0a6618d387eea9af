// The scanner connection against a scripted source: the loop's filter, the
// transfer of each image to the main window (sent while more are pending,
// posted for the last), the close that a source asks for, and the close
// steps that never skip a state.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "pageimage/scanner_acquisition.h"

namespace cx {
namespace {

// Events from any other sender get NotSourceEvent, so the tests use {0, 0} for an event of the
// loop itself.
constexpr std::uintptr_t kSource = 77;

// What the scripted source was asked and what it answers.
struct Script {
    std::vector<std::string> calls;
    // Good for one event: processEvent hands it over and resets it to None, so a test must set it
    // again before each event that should carry a message.
    ScanSourceMessage nextMessage = ScanSourceMessage::None;
    // Per transfer: the result and the count pending after it.
    std::deque<std::pair<ScanReturn, int>> transfers;
    // The refused call is still recorded in calls; only its result changes.
    bool refuseDisable = false;
};

// The script is shared with the fixture because openAcquisition takes the source itself by
// unique_ptr. The test can therefore change the answers and read the calls after it has given the
// source away.
class ScriptedSource : public ScanSourceManager {
public:
    explicit ScriptedSource(std::shared_ptr<Script> s) : s_(std::move(s)) {}
    ScanReturn openSourceManager() override { return log("openDSM"); }
    ScanReturn closeSourceManager() override { return log("closeDSM"); }
    ScanReturn openDefaultSource(ScanSourceIdentity& id) override {
        id = {5, "scripted"};
        return log("openDS");
    }
    ScanReturn closeSource() override { return log("closeDS"); }
    ScanReturn enableSource() override { return log("enableDS"); }
    ScanReturn disableSource() override {
        s_->calls.push_back("disableDS");
        return s_->refuseDisable ? ScanReturn::Failure : ScanReturn::Success;
    }
    ScanReturn processEvent(const ScanLoopEvent& e, ScanSourceMessage& m) override {
        m = ScanSourceMessage::None;
        // A foreign event returns before the message is taken, so the message stays set for the
        // next event of the source.
        if (e.sender != kSource) return ScanReturn::NotSourceEvent;
        m = s_->nextMessage;
        s_->nextMessage = ScanSourceMessage::None;
        return ScanReturn::SourceEvent;
    }
    ScanReturn imageInfo(ScanImageInfo& info) override {
        info.width = 10;
        info.height = 20;
        return log("imageInfo");
    }
    // Reads the front entry without removing it; endTransfer pops it and reports its count. Each
    // transfer therefore needs its endTransfer before the next one, and the queue must not be
    // empty here. An entry {TransferDone, 2} gives an image now and 2 pending from the endTransfer
    // that follows.
    ScanReturn nativeTransfer(ScannedImageHandle& image) override {
        s_->calls.push_back("transfer");
        const auto [rc, pending] = s_->transfers.front();
        pending_ = pending;
        // Cancel and Failure leave the caller's handle as it was.
        if (rc == ScanReturn::TransferDone) {
            image = std::make_shared<ScannedImage>();
            image->info.width = 10;
        }
        return rc;
    }
    ScanReturn endTransfer(int& pending) override {
        s_->calls.push_back("endTransfer");
        s_->transfers.pop_front();
        pending = pending_;
        return ScanReturn::Success;
    }
    // The sink is dropped, because the tests feed each event themselves through ProcessTWMessage.
    void setEventSink(std::function<void(const ScanLoopEvent&)>) override {}
    std::string lastError() const override { return "paper jam"; }

private:
    ScanReturn log(const char* what) {
        s_->calls.push_back(what);
        return ScanReturn::Success;
    }
    std::shared_ptr<Script> s_;
    int pending_ = 0;
};

// Keeps the notices as text in order of arrival, so one comparison checks their kind, order and
// number. An image sent with its info reads "sent image info"; a post with neither reads "posted
// none".
struct Window : AcquisitionWindow {
    std::vector<std::string> notices;
    void sendTransferDone(ScannedImageHandle image, const ScanImageInfo* info) override {
        notices.push_back(std::string("sent ") + (image ? "image" : "none") + (info ? " info" : ""));
    }
    void postTransferDone(ScannedImageHandle image, const ScanImageInfo* info) override {
        notices.push_back(std::string("posted ") + (image ? "image" : "none") + (info ? " info" : ""));
    }
    void postClosedAcquisition() override { notices.push_back("closed"); }
};

class Acquisition : public ::testing::Test {
protected:
    // The connection lives outside the fixture, so one left open by a test would make the next
    // openAcquisition fail. Resetting it in TearDown as well closes it while the script and window
    // still exist.
    void SetUp() override { resetAcquisitionConnection(); }
    void TearDown() override { resetAcquisitionConnection(); }
    // Forgets the calls made by opening, so that a test compares only what came after.
    void open() {
        ASSERT_TRUE(openAcquisition(std::make_unique<ScriptedSource>(script), window));
        script->calls.clear();
    }
    // Sets the message and delivers it with one source event. While transfers are wanted,
    // script->transfers must be filled first, since nativeTransfer reads its front.
    bool ready() {
        script->nextMessage = ScanSourceMessage::TransferReady;
        return ProcessTWMessage({kSource, 1}, window);
    }
    std::shared_ptr<Script> script = std::make_shared<Script>();
    Window window;
};

TEST_F(Acquisition, WithNoConnectionEveryEventPassesOn) {
    // False leaves the event to the loop; true means the source has taken it.
    EXPECT_FALSE(ProcessTWMessage({kSource, 1}, window));
    EXPECT_FALSE(ProcessTWMessage({0, 0}, window));
    EXPECT_TRUE(window.notices.empty());
}

TEST_F(Acquisition, OpeningEnablesTheSourceWithTransfersWanted) {
    open();
    const AcquisitionConnection& c = acquisitionConnection();
    EXPECT_TRUE(c.sourceManagerOpen && c.sourceOpen && c.sourceEnabled);
    EXPECT_EQ(c.AcqFlag, 1);
    EXPECT_EQ(c.sourceIdentity.productName, "scripted");
    // The loop's own events are not the source's.
    EXPECT_FALSE(ProcessTWMessage({0, 0}, window));
    // The source takes its own event even when no message comes with it.
    EXPECT_TRUE(ProcessTWMessage({kSource, 2}, window));
    EXPECT_TRUE(window.notices.empty());
    // A second acquisition while one is open is refused.
    std::string error;
    EXPECT_FALSE(openAcquisition(std::make_unique<ScriptedSource>(script), window, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(Acquisition, AReadySourceIsIgnoredWhileNoTransferIsWanted) {
    open();
    acquisitionConnection().AcqFlag = 0;
    // The event is still taken from the loop, but no transfer starts; the script has none queued.
    EXPECT_TRUE(ready());
    EXPECT_TRUE(window.notices.empty());
    EXPECT_TRUE(isSourceOpen());
}

TEST_F(Acquisition, ThreePendingImagesAreSentTwiceAndPostedOnceThenTheConnectionCloses) {
    open();
    // Each count is what remains after that transfer: 2 and 1 make the image a sent one, 0 makes
    // it the posted last one. A single ready event works through all three.
    script->transfers = {{ScanReturn::TransferDone, 2}, {ScanReturn::TransferDone, 1}, {ScanReturn::TransferDone, 0}};
    EXPECT_TRUE(ready());
    EXPECT_EQ(window.notices, (std::vector<std::string>{"sent image info", "sent image info", "posted image info"}));
    EXPECT_FALSE(isSourceOpen());
    EXPECT_FALSE(isSourceManagerOpen());
    EXPECT_EQ(acquisitionConnection().AcqFlag, 0);
    // The close went back one state at a time, after the last image.
    const std::vector<std::string> tail(script->calls.end() - 3, script->calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"disableDS", "closeDS", "closeDSM"}));
}

TEST_F(Acquisition, ACancelledScanClosesTheConnectionAndPostsNoImage) {
    open();
    // The window still gets one post, without image or info, and a cancel leaves no error text.
    script->transfers = {{ScanReturn::Cancel, 0}};
    EXPECT_TRUE(ready());
    EXPECT_EQ(window.notices, std::vector<std::string>{"posted none"});
    EXPECT_FALSE(isSourceManagerOpen());
    EXPECT_TRUE(acquisitionConnection().lastError.empty());
    // A failure keeps the source's reason for the window.
    open();
    // Opening again works because the cancel closed everything; the assignment replaces whatever
    // the queue held.
    script->transfers = {{ScanReturn::Failure, 0}};
    EXPECT_TRUE(ready());
    EXPECT_EQ(acquisitionConnection().lastError, "paper jam");
}

TEST_F(Acquisition, ASourceThatAsksToCloseIsClosedAndTheWindowTold) {
    open();
    script->nextMessage = ScanSourceMessage::CloseRequest;
    EXPECT_TRUE(ProcessTWMessage({kSource, 3}, window));
    // This is the whole list, since open() cleared it: the close makes no other call to the
    // source.
    EXPECT_EQ(script->calls, (std::vector<std::string>{"disableDS", "closeDS", "closeDSM"}));
    EXPECT_EQ(window.notices, std::vector<std::string>{"closed"});
    // Once closed, even an event with the source's own sender passes on to the loop.
    EXPECT_FALSE(ProcessTWMessage({kSource, 4}, window));
}

TEST_F(Acquisition, TheCloseStepsNeverSkipAState) {
    open();
    // The source is enabled: it cannot be closed, nor the manager.
    EXPECT_FALSE(TWCloseDS());
    EXPECT_FALSE(TWCloseDSM());
    // A source that refuses to be disabled keeps everything open.
    script->refuseDisable = true;
    // The refusal stops the close at its first step, so the source stays open and AcqFlag stays 1.
    CloseConnection();
    EXPECT_TRUE(isSourceOpen());
    EXPECT_EQ(acquisitionConnection().AcqFlag, 1);
    script->nextMessage = ScanSourceMessage::CloseRequest;
    EXPECT_TRUE(ProcessTWMessage({kSource, 5}, window));
    // The close request was taken, but the window hears "closed" only when the close succeeds.
    EXPECT_TRUE(window.notices.empty());
    script->refuseDisable = false;
    // The failed attempts left the state intact, so the same call now goes all the way down.
    CloseConnection();
    EXPECT_FALSE(isSourceManagerOpen());
    EXPECT_EQ(acquisitionConnection().AcqFlag, 0);
}

}  // namespace
}  // namespace cx

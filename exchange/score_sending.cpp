#include "exchange/score_sending.h"

#include <unistd.h>

#include <mutex>
#include <set>
#include <system_error>

#include "Unicode/Utils/text_codec.h"
#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "common/installed_programs.h"
#include "common/message_boxes.h"
#include "common/text_helpers.h"
#include "exchange/score_file.h"
#include "platform/registry.h"
#include "score/score_model.h"

namespace fs = std::filesystem;

namespace cx {

namespace {

constexpr int kEngraviaNotFoundText = 10170;
constexpr int kFretlabNotFoundText = 10282;
// The registry error text holds at most this many characters.
constexpr std::size_t kRegistryErrorCapacity = 256;

// The "ApplicationPath" text with its terminator holds at most this many
// UTF-16 units (260 bytes); a longer one cannot be read.
constexpr std::size_t kApplicationPathUnits = 130;

constexpr std::u16string_view kOpenStart = u"[open(\"";
constexpr std::u16string_view kOpenEnd = u"\")]";

// The transfer files that sends still offer to their partners.
std::mutex claimsMutex;
std::set<fs::path> claimedTransferFiles;

void showRegistryError(long code) {
    std::string text;
    formatString(text, kRegistryErrorCapacity, "Can't open registry - Err %d", static_cast<int>(code));
    showErrorText(text);
}

}  // namespace

const SendPartner& engraviaPartner() {
    static const SendPartner partner{
        kSendNotationProgram,
        "Engravia",
        {"Engravia 7 Demo", "Engravia 6 Demo", "Engravia 5 Demo", "Engravia 4 Demo", "Engravia 3 Demo",
         "Engravia 2 Demo", "Engravia Demo"},
        {"Engravia 7", "Engravia 6", "Engravia 5", "Engravia 4", "Engravia 3", "Engravia 2", "Engravia"},
        "engravia.exe",
        kEngraviaNotFoundText,
    };
    return partner;
}

const SendPartner& fretlabPartner() {
    static const SendPartner partner{
        kSendGuitarProgram, "Fretlab", {"Fretlab Demo"}, {"Fretlab"}, "Fretlab.exe", kFretlabNotFoundText,
    };
    return partner;
}

fs::path transferFilePath() { return makeSharedPath(kTransferFileName); }

fs::path claimTransferFilePath() {
    const fs::path first = transferFilePath();
    std::lock_guard lock(claimsMutex);
    fs::path path = first;
    for (int n = 2; claimedTransferFiles.count(path) != 0; ++n)
        path = first.parent_path() / (first.stem().string() + " " + std::to_string(n) + first.extension().string());
    claimedTransferFiles.insert(path);
    return path;
}

void releaseTransferFile(const fs::path& path) {
    std::lock_guard lock(claimsMutex);
    claimedTransferFiles.erase(path);
}

std::u16string openCommandText(const fs::path& path) {
    std::u16string text(kOpenStart);
    // Every byte of the path reaches the partner: a name that is not UTF-8
    // travels as escaped bytes instead of replacement characters.
    text += pathBytesToUtf16(path.native());
    text += kOpenEnd;
    return text;
}

bool partnerIsDemoEdition(const SendPartner& partner) {
    if (partner.sendTarget == kSendGuitarProgram) {
        findFretlabProgram();
        return fretlabProgram().demoEdition;
    }
    findEngraviaProgram();
    return engraviaProgram().demoEdition;
}

PartnerProgramLookup lookUpPartnerProgram(const SendPartner& partner, bool demoEdition) {
    PartnerProgramLookup lookup;
    const RegistryKey root = RegistryKey::root(RegistryScope::Machine);
    RegistryKey software, maker, edition, applicationPath;
    if (const long error = root.openSubKey("SOFTWARE", RegistryAccess::Read, software); error != kRegistryOk) {
        // A store without the key simply has nothing installed; any other
        // failure means the store itself cannot be read.
        if (error != kRegistryNotFound) {
            lookup.result = PartnerProgramLookup::Result::StoreUnreadable;
            lookup.storeError = error;
        }
        return lookup;
    }
    if (software.openSubKey("Engravia Software", RegistryAccess::Read, maker) != kRegistryOk) return lookup;
    bool opened = false;
    for (const char* name : demoEdition ? partner.demoEditions : partner.fullEditions) {
        if (maker.openSubKey(name, RegistryAccess::Read, edition) == kRegistryOk) {
            opened = true;
            break;
        }
    }
    if (!opened) return lookup;
    if (edition.openSubKey("ApplicationPath", RegistryAccess::Read, applicationPath) != kRegistryOk) return lookup;
    std::string folder;
    if (applicationPath.readString("", folder) != kRegistryOk || folder.empty()) return lookup;
    if (utf8ToUtf16(folder).size() + 1 > kApplicationPathUnits) return lookup;
    lookup.result = PartnerProgramLookup::Result::Found;
    lookup.executable = fs::path(folder) / partner.executableName;
    return lookup;
}

bool isStartableProgram(const fs::path& executable) {
    if (!executable.is_absolute()) return false;
    std::error_code ec;
    if (!fs::is_regular_file(executable, ec)) return false;
    return ::access(executable.c_str(), X_OK) == 0;
}

SendOutcome runPartnerSend(const SendPartner& partner, bool demoEdition, const fs::path& transferFile,
                           PartnerLink& link, const SendRetry& retry) {
    const std::u16string command = openCommandText(transferFile);
    auto failed = [&](PartnerLink::Connect status) {
        showInfoMessage(status == PartnerLink::Connect::BadName ? kSendStringHandleFailureText
                                                                : kSendDdeInitFailureText);
        return SendOutcome::LayerUnusable;
    };
    auto send = [&] {
        const bool sent = link.execute(command);
        link.disconnect();
        return sent ? SendOutcome::Delivered : SendOutcome::NotDelivered;
    };

    // A partner that runs gets the request at once and is never looked up.
    PartnerLink::Connect status = link.connect(partner.service, kSendTopic);
    if (status == PartnerLink::Connect::Connected) return send();
    if (status != PartnerLink::Connect::NoAnswer) return failed(status);

    const PartnerProgramLookup program = lookUpPartnerProgram(partner, demoEdition);
    if (program.result == PartnerProgramLookup::Result::StoreUnreadable) {
        showRegistryError(program.storeError);
        return SendOutcome::StoreUnreadable;
    }
    if (program.result == PartnerProgramLookup::Result::NotInstalled) {
        showInfoMessage(partner.notFoundText);
        return SendOutcome::NotInstalled;
    }
    // The setting decides which file runs: only an executable file given by
    // its absolute path is started, directly, and a start that fails is said.
    if (!isStartableProgram(program.executable) || !link.startProgram(program.executable).empty()) {
        showInfoMessage(partner.notFoundText);
        return SendOutcome::ProgramRefused;
    }

    for (int attempt = 1; attempt <= retry.attempts; ++attempt) {
        status = link.connect(partner.service, kSendTopic);
        if (status == PartnerLink::Connect::Connected) return send();
        if (status != PartnerLink::Connect::NoAnswer) return failed(status);
        if (attempt == retry.attempts) break;
        if (retry.wait && !retry.wait(retry.interval)) return SendOutcome::Stopped;
    }
    return SendOutcome::NoAnswer;
}

bool sendScoreToPartner(const SendPartner& partner, const SendThreadStarter& startThread) {
    if (scoreModel().pageCount < 1) return false;
    // An earlier send that still waits for its partner keeps its own file.
    const fs::path transfer = claimTransferFilePath();
    if (fileExists(transfer)) fileDelete(transfer);

    // The writer writes the form and version that the installed partner reads.
    const bool demo = partnerIsDemoEdition(partner);
    ScoreFilePartners& versions = scoreFilePartners();
    versions.engraviaMajorVersion = engraviaProgram().majorVersion;
    versions.fretlabMajorVersion = fretlabProgram().majorVersion;
    if (!writeScoreFile(transfer, false, partner.sendTarget, demo, false, 1)) {
        releaseTransferFile(transfer);
        return false;
    }
    if (startThread) startThread(transfer, demo);
    else releaseTransferFile(transfer);
    return true;
}

}  // namespace cx

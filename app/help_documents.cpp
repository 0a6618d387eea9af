/*
 * Hands help files and web addresses to the desktop through shellOpenDocument, whose callback
 * shows an error box when opening failed. A help file is looked up on disk first, so a missing
 * file and a missing viewer give different messages.
 */
#include "app/help_documents.h"

#include <filesystem>
#include <string>

#include "app/common/data_folders.h"
#include "app/common/message_boxes.h"
#include "app/file_dialogs.h"

namespace cx {

void openHelpDocument(std::string_view fileName) {
    const std::filesystem::path path = makeDataPath(fileName);
    const std::string shown = path.string();
    std::error_code ec;
    // With the error_code overload a failed lookup does not throw; it counts as not found.
    if (!std::filesystem::is_regular_file(path, ec)) {
        showErrorText("The help document could not be found:\n\n" + shown +
                      "\n\nInstalling or building the program again puts it in place.");
        return;
    }
    // The callback holds its own copy of the path text, so it needs none of this function's
    // locals.
    shellOpenDocument(shown, [shown](bool opened) {
        if (opened) return;
        showErrorText("The help document could not be opened, because no PDF viewer was found:\n\n" + shown +
                      "\n\nInstall a PDF viewer, or open the file with a program of your choice.");
    });
}

void openWebAddress(const std::string& address) {
    shellOpenDocument(address, [address](bool opened) {
        if (opened) return;
        showErrorText("No web browser was found to open\n\n" + address);
    });
}

}  // namespace cx

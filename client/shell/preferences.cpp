#include "preferences.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "default_folder.h"
#include "demux_options.h"
#include "download.h"
#include "edit_field.h"
#include "layouts.h"
#include "mux_format.h"
#include "preference_file.h"
#include "server_address.h"
#include "shell_texts.h"
#include "worker.h"

namespace {

// The directory the program started in: the Open dialog may move the current directory
// later, and the settings belong to the program, not to the last folder browsed.
std::string startDirectory;
// While this is false, loading uses the defaults and saving stops with an error instead of writing
// to a path without a directory.
bool haveStartDirectory = false;

std::string preferencesPath()
{
    return startDirectory + kUiPathSeparator + kPreferencesFileName;
}

// Keeps the two check marks and the global mode in step; exactly the item for the given mode ends
// up checked.
void setMode(UiWindow window, DownloadMode mode)
{
    uiCheckMenuItem(window, kCmdTyStreamMode, mode == TyStream);
    uiCheckMenuItem(window, kCmdVSplitMode, mode == VSplit);
    downloadMode = mode;
}

void setDefaults(UiWindow window)
{
    uiSetText(uiGetControl(window, kIdAddress), kDefaultServerAddress);
    uiSetText(uiGetControl(window, kIdFolder), defaultDownloadFolder().c_str());
}

void apply(UiWindow window, const StoredPreferences &stored)
{
    if (stored.address)
        uiSetText(uiGetControl(window, kIdAddress), stored.address->c_str());
    if (stored.folder)
        uiSetText(uiGetControl(window, kIdFolder), stored.folder->c_str());
    if (stored.mode)
        setMode(window, *stored.mode);
    if (stored.makeTxtFiles) {
        uiCheckMenuItem(window, kCmdMakeTxtFiles, true);
        demuxOptions.makeTxtFiles = true;
    }
    if (stored.makeMpg) {
        uiCheckMenuItem(window, kCmdMakeMpg, true);
        muxFormat = kMuxMpg;
    }
    if (stored.encodeH264) {
        uiCheckMenuItem(window, kCmdEncodeH264, true);
        encodeH264 = true;
    }
    postProcessCommand = stored.postCommand;
}

} // namespace

void reportError(const char *format, ...)
{
    char text[kMaxFieldFormat + 1];
    va_list args;
    va_start(args, format);
    // A failed format leaves an empty text, so the box never shows an unfilled buffer.
    if (std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    va_end(args);
    uiMessageBox(nullptr, text, nullptr, kUiBoxWarning | kUiBoxTaskModal);
}

void loadPreferences(UiWindow window)
{
    // This has to come before preferencesPath, which reads startDirectory.
    haveStartDirectory = uiCurrentDirectory(&startDirectory) >= 0;
    std::FILE *file = haveStartDirectory ? std::fopen(preferencesPath().c_str(), "r") : nullptr;
    StoredPreferences stored;
    if (!haveStartDirectory)
        reportError("%s", kTextNoCurrentDirectory);
    // Without a file it can read the window starts from the defaults, silently.
    if (file != nullptr && readPreferenceFile(file, &stored))
        apply(window, stored);
    else
        setDefaults(window);
    if (file != nullptr)
        std::fclose(file);

    uiListReset(uiGetControl(window, kIdShowList));
    EditField(uiGetControl(window, kIdLogPane)).appendText("%s", kTextReady);
    uiCheckMenuItem(window, kCmdVerbose0, true);
}

void savePreferences(UiWindow window)
{
    stopWorker();
    if (!haveStartDirectory) {
        reportError("%s", kTextNoCurrentDirectory);
        return;
    }
    std::FILE *file = std::fopen(preferencesPath().c_str(), "w");
    if (file == nullptr) {
        reportError("%s", kTextPreferencesNotSaved);
        return;
    }
    std::string address = uiGetText(uiGetControl(window, kIdAddress)).substr(0, kMaxFieldFormat);
    std::string folder = uiGetText(uiGetControl(window, kIdFolder)).substr(0, kMaxFieldFormat);
    bool written =
        writePreferenceFile(file, address, folder, static_cast<DownloadMode>(downloadMode.load()),
                            demuxOptions.makeTxtFiles.load(), muxFormat.load() == kMuxMpg, encodeH264.load());
    written = writePostCommandLine(file, postProcessCommand) && written;
    if (std::fclose(file) != 0 || !written)
        reportError("%s", kTextPreferencesNotSaved);
}

// The command table of the main window: every button and menu item arrives here by id.
#include <string>

#include "about_dialog.h"
#include "connection.h"
#include "demux_options.h"
#include "download.h"
#include "layouts.h"
#include "main_dialog.h"
#include "mux_format.h"
#include "mux_job.h"
#include "number_dialog.h"
#include "open_file_dialog.h"
#include "parts_dialog.h"
#include "post_dialog.h"
#include "shell_texts.h"
#include "show_list.h"
#include "window_sink.h"
#include "worker.h"

namespace {

using CommandHandler = void (*)(maindlgController &window, int id);

// The log line goes in before the fetch, and the arrow returns only after fetchShowList has come
// back. The job commands leave the cursor alone, because they hand their work to the worker.
void refresh(maindlgController &main, int)
{
    mainWindowPort.showWaitCursor();
    main.logPane.appendText("%s", kTextReadingList);
    fetchShowList(mainWindowPort, showTable);
    mainWindowPort.showArrowCursor();
}

void selectAll(maindlgController &, int)
{
    selectAllShows(mainWindowPort);
}

void deleteSelected(maindlgController &, int)
{
    deleteShows(mainWindowPort, showTable);
}

void clearLog(maindlgController &main, int)
{
    main.logPane.setFinishedText("");
}

void closeWindow(maindlgController &main, int)
{
    uiDestroyWindow(main.window());
}

// The common end of the three job commands: folder and address as they stand now, the
// controls disabled, the worker woken.
void startJob(maindlgController &main)
{
    std::string folder = uiGetText(main.folderField.control()).substr(0, kMaxFieldText);
    if (folder.empty() || folder.back() != kUiPathSeparator)
        folder += kUiPathSeparator;
    workerJob.downloadFolder = folder;
    workerJob.address = uiGetText(main.addressField.control()).substr(0, kMaxFieldText);
    workerJob.postCommand = postProcessCommand;
    workerJob.abort = false;
    // An Abort of the last job stopped its muxing; this one may mux again.
    resumeMuxing();
    main.disableControls();
    uiSetEvent(workerJob.wakeEvent);
}

// The worker reads the job record while it runs, so a second job waits for the first.
bool refuseWhileBusy(maindlgController &main)
{
    // disableControls greys the buttons but not the menu items that lead to the same handlers, so
    // job commands can still arrive during a job. The flag is set in startJob and cleared when
    // kMsgJobDone reaches the window.
    if (!main.jobRunning())
        return false;
    main.logPane.appendText("%s", kTextJobRunning);
    return true;
}

// Queues the selected recordings as one job, given both as row numbers and as copies of their
// records.
void getSelected(maindlgController &main, int)
{
    if (refuseWhileBusy(main))
        return;
    std::vector<int> selected = mainWindowPort.selectedItems();
    // Rows outside the table are dropped, as are rows beyond the first kMaxSelectedShows usable
    // ones, which keeps the writes to recordIndices below that limit. With three records and a
    // selection of 0, 2 and 5, usable holds 0 and 2.
    std::vector<int> usable;
    for (int index : selected)
        if (index >= 0 && index < showTable.count() && usable.size() < static_cast<size_t>(kMaxSelectedShows))
            usable.push_back(index);
    if (usable.empty()) {
        main.logPane.appendText("%s", kTextSelectShow);
        return;
    }
    workerJob.records.clear();
    // Position i in both lists means the same recording. For usable rows 0 and 2, recordIndices
    // starts with 0, 2 and records holds copies of those two rows, so the worker need not touch
    // showTable.
    for (size_t i = 0; i < usable.size(); ++i) {
        workerJob.recordIndices[i] = usable[i];
        workerJob.records.push_back(showTable.records[static_cast<size_t>(usable[i])]);
    }
    workerJob.recordCount = static_cast<int>(usable.size());
    workerJob.jobCode = kJobGet;
    startJob(main);
}

void getParts(maindlgController &main, int)
{
    if (refuseWhileBusy(main))
        return;
    std::vector<int> selected = mainWindowPort.selectedItems();
    if (selected.size() != 1 || selected[0] < 0 || selected[0] >= showTable.count()) {
        main.logPane.appendText("%s", kTextSelectSingleShow);
        return;
    }
    int index = selected[0];
    const ShowRecord record = showTable.records[static_cast<size_t>(index)];
    std::string chosen = runPartsDialog(main.window(), displayName(record), record.tyStream.value_or(""));
    if (chosen.empty())
        return;
    workerJob.jobCode = kJobGetParts;
    workerJob.recordCount = 0;
    workerJob.jobText = chosen.substr(1);
    workerJob.records.assign(1, record);
    startJob(main);
}

void processFile(maindlgController &main, int)
{
    if (refuseWhileBusy(main))
        return;
    std::string path;
    // Only 1 comes with a path. Cancelling gives 0, and a failure gives -1 after the user has
    // already been told.
    if (chooseTyFile(main.window(), &path) != 1)
        return;
    // The log line is formatted and may cut a very long path; jobText below keeps it whole.
    main.logPane.appendText(kTextProcessingFile, path.c_str());
    workerJob.jobCode = kJobProcessFile;
    workerJob.recordCount = 0;
    workerJob.jobText = path;
    workerJob.records.clear();
    startJob(main);
}

void getNew(maindlgController &main, int)
{
    if (refuseWhileBusy(main))
        return;
    workerJob.jobCode = kJobGetNew;
    workerJob.recordCount = 0;
    workerJob.records.clear();
    startJob(main);
}

// The job stops at its next chunk and says so; a running ffmpeg is ended at once.
void abortJob(maindlgController &main, int)
{
    if (!main.jobRunning())
        return;
    workerJob.abort = true;
    stopMuxing();
}

// The two mode items act as a radio pair: checking one by its id unchecks the other. The id is the
// menu id from the table.
void setMode(maindlgController &main, int id)
{
    uiCheckMenuItem(main.window(), kCmdVSplitMode, id == kCmdVSplitMode);
    uiCheckMenuItem(main.window(), kCmdTyStreamMode, id == kCmdTyStreamMode);
    downloadMode = id == kCmdVSplitMode ? VSplit : TyStream;
}

void flipMakeTxtFiles(maindlgController &main, int)
{
    // The new value is worked out once and used for both the option and the check mark, so they
    // agree.
    bool on = !demuxOptions.makeTxtFiles.load();
    demuxOptions.makeTxtFiles = on;
    uiCheckMenuItem(main.window(), kCmdMakeTxtFiles, on);
}

void flipMakeMpg(maindlgController &main, int)
{
    // Every format other than kMuxMpg counts as off, so the command then switches to kMuxMpg.
    bool on = muxFormat.load() != kMuxMpg;
    muxFormat = on ? kMuxMpg : kMuxNone;
    uiCheckMenuItem(main.window(), kCmdMakeMpg, on);
}

void flipEncodeH264(maindlgController &main, int)
{
    bool on = !encodeH264.load();
    encodeH264 = on;
    uiCheckMenuItem(main.window(), kCmdEncodeH264, on);
}

// The position in this array is the verbose level: choosing kCmdVerbose2 stores 2. Reordering the
// items would change what they set.
constexpr int kVerboseItems[] = {kCmdVerbose0, kCmdVerbose1, kCmdVerbose2, kCmdVerbose3};

void setVerboseLevel(maindlgController &main, int id)
{
    for (int level = 0; level < 4; ++level) {
        uiCheckMenuItem(main.window(), kVerboseItems[level], kVerboseItems[level] == id);
        if (kVerboseItems[level] == id)
            demuxOptions.verboseLevel = level;
    }
}

void setInitialJump(maindlgController &main, int)
{
    int number = askPositiveInteger(main.window());
    // A negative number means the dialog was not confirmed, and the old setting stays. Zero is an
    // accepted answer and is stored.
    if (number < 0)
        return;
    demuxOptions.initialJump = number;
    main.logPane.appendText(kTextJumping, number);
}

void setLengthLimit(maindlgController &main, int)
{
    int number = askPositiveInteger(main.window());
    if (number < 0)
        return;
    demuxOptions.lengthLimit = number;
    main.logPane.appendText(kTextLengthLimit, number);
}

// Takes effect from the next job: a running one keeps the command it started with.
void setPostCommand(maindlgController &main, int)
{
    if (!askPostCommand(main.window(), &postProcessCommand))
        return;
    if (postProcessCommand.empty())
        main.logPane.appendText("%s", kTextPostCommandNone);
    else
        main.logPane.appendText(kTextPostCommand, postProcessCommand.c_str());
}

void showAbout(maindlgController &main, int)
{
    showAboutDialog(main.window());
}

struct Command {
    int buttonId; // 0: menu only
    int menuId;
    CommandHandler run;
};

const Command kCommands[] = {
    {kIdRefresh, kCmdRefresh, refresh},
    {kIdSelectAll, kCmdSelectAll, selectAll},
    {kIdDelete, kCmdDelete, deleteSelected},
    {kIdGet, kCmdGetSelected, getSelected},
    {kIdGetParts, kCmdGetParts, getParts},
    {kIdParseFile, kCmdProcessFile, processFile},
    {0, kCmdGetNew, getNew},
    {0, kCmdAbort, abortJob},
    {kIdClear, kCmdClear, clearLog},
    {kIdClose, kCmdExit, closeWindow},
    {0, kCmdVSplitMode, setMode},
    {0, kCmdTyStreamMode, setMode},
    {0, kCmdMakeTxtFiles, flipMakeTxtFiles},
    {0, kCmdVerbose0, setVerboseLevel},
    {0, kCmdVerbose1, setVerboseLevel},
    {0, kCmdVerbose2, setVerboseLevel},
    {0, kCmdVerbose3, setVerboseLevel},
    {0, kCmdSetInitialJump, setInitialJump},
    {0, kCmdSetLength, setLengthLimit},
    {0, kCmdMakeMpg, flipMakeMpg},
    {0, kCmdEncodeH264, flipEncodeH264},
    {0, kCmdPostProcess, setPostCommand},
    {0, kCmdAbout, showAbout},
};

} // namespace

// Runs the first row that matches either id and ignores ids without a row. The test for a nonzero
// buttonId keeps a command id of 0 from matching the menu-only rows. Handlers are passed the row's
// menu id even when a button was pressed.
void maindlgController::onCommand(UiWindow, int id, unsigned)
{
    for (const Command &command : kCommands)
        if ((command.buttonId != 0 && command.buttonId == id) || command.menuId == id) {
            command.run(*this, command.menuId);
            return;
        }
}

#include "program_entry.h"

#include "connection.h"
#include "main_dialog.h"
#include "socket_layer.h"
#include "worker.h"

namespace {
bool leftWorker = false;
}

bool programLeftWorker()
{
    return leftWorker;
}

int programEntry(UiInstance instance)
{
    programInstance = instance;
    // Without sockets every connection fails later, and says so.
    socketLayerStart();
    maindlgController::doDialog(instance, nullptr, 0);
    // A download still running is cut here and its outputs closed before the program ends.
    leftWorker = finishWorker() != 0;
    closeOpenConnections();
    socketLayerStop();
    return 0;
}

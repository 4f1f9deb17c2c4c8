// Any reply bytes through the listing parser and the list-line formatter.
#include <cstddef>
#include <cstdint>
#include <string>

#include "show_list.h"

namespace {

class NullWindow : public WindowPort {
public:
    void logText(const char *) override {}
    void statusText(const char *) override {}
    std::string addressText() override { return std::string(); }
    std::vector<int> selectedItems() override { return {}; }
    void selectAllItems() override {}
    void clearList() override {}
    void addListLine(const char *line) override { lines += line[0] != '\0'; }
    void setListExtent(int) override {}
    void showWaitCursor() override {}
    void showArrowCursor() override {}
    size_t lines = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy, so that a read past the end is caught.
    std::string text(reinterpret_cast<const char *>(data), size);
    char *copy = new char[size == 0 ? 1 : size];
    for (size_t i = 0; i < size; ++i)
        copy[i] = text[i];
    NullWindow window;
    ShowTable table;
    parseShowList(copy, size, table, window);
    if (static_cast<size_t>(table.count()) != window.lines)
        __builtin_trap();
    delete[] copy;
    return 0;
}

// A window for tests: remembers, in order, everything the network layer did to it.
#pragma once

#include <string>
#include <vector>

#include "window_port.h"

class TestWindow : public WindowPort {
public:
    std::string address = "127.0.0.1";
    // Handed out as a copy and left alone by clearList(), so a selection set by a test outlasts a
    // refresh.
    std::vector<int> selection;

    // Keeps the order across log, status, list and cursor calls; selectAllItems() leaves no entry
    // here.
    std::vector<std::string> events; // "log:", "status:", "list:", "clear", "extent:N", "wait", "arrow"
    std::vector<std::string> listLines;
    // Log texts joined with nothing between them, so one search can span several calls.
    std::string logPane;
    std::vector<std::string> statusLines;
    bool selectAllAsked = false;

    void logText(const char *text) override
    {
        logPane += text;
        events.push_back(std::string("log:") + text);
    }
    void statusText(const char *text) override
    {
        statusLines.push_back(text);
        events.push_back(std::string("status:") + text);
    }
    std::string addressText() override { return address; }
    std::vector<int> selectedItems() override { return selection; }
    void selectAllItems() override { selectAllAsked = true; }
    void clearList() override
    {
        // Empties the lines on show, but the earlier list entries stay in events.
        listLines.clear();
        events.push_back("clear");
    }
    void addListLine(const char *line) override
    {
        listLines.push_back(line);
        events.push_back(std::string("list:") + line);
    }
    void setListExtent(int pixels) override { events.push_back("extent:" + std::to_string(pixels)); }
    void showWaitCursor() override { events.push_back("wait"); }
    void showArrowCursor() override { events.push_back("arrow"); }

    // The log texts only, in order.
    std::vector<std::string> logs() const
    {
        // Built from events, so a test that clears events empties this too, while logPane has to
        // be cleared on its own.
        std::vector<std::string> out;
        for (const std::string &e : events) {
            if (e.compare(0, 4, "log:") == 0)
                out.push_back(e.substr(4));
        }
        return out;
    }
};

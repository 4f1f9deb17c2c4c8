// What one finished split made, for the step that may follow it (muxing the two streams
// into one file): the names the outputs got and the A/V offset the report gave.
#pragma once

#include <string>

struct SplitOutputs {
    std::string videoName;     // the .m2v
    std::string audioName;     // the .m2a
    std::string textName;      // the .txt, when one was made; empty otherwise
    int offsetMs = 0;          // as the report prints it: positive when the audio plays early, negative when late
    bool dolbyDigital = false; // the .m2a holds AC-3 rather than MPEG Layer II
    bool made = false;         // the split ran to its end and these fields are filled
};

class DemuxContext;

// Fills outputs from a context whose report has run and whose outputs are closed.
void fillSplitOutputs(const DemuxContext &context, SplitOutputs *outputs);

#include "split_outputs.h"

#include "demux_context.h"

void fillSplitOutputs(const DemuxContext &context, SplitOutputs *outputs)
{
    outputs->videoName = context.videoName();
    outputs->audioName = context.audioName();
    outputs->textName = context.textMade() ? context.textName() : std::string();
    outputs->offsetMs = context.reportedOffsetMs();
    outputs->dolbyDigital = context.view().audioType == DolbyDigital;
    outputs->made = true;
}

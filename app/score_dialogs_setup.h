// Opens the score editor's dialogs: the symbol dialogs that the Create
// commands, the editor's keys and the attaching commands ask for, Edit >
// Find and Replace and Play > Reverb; from the track view the time and key
// signature dialogs and Create bars. Each dialog is modal over the main
// frame, placed near the pointer (the clef and find-and-replace dialogs
// centred over the frame).
#pragma once

#include "scoreedit/symbol_templates.h"

namespace cx {

class MainFrame;
struct RenderState;

void installScoreDialogs(MainFrame& frame, RenderState& rs);

// Runs one dialog over the frame; nothing without a frame.
void openScoreDialogOverFrame(RenderState& rs, ScoreDialog dialog);
void openFindReplaceDialog(RenderState& rs);
void openReverbDialog();
// From the track view: the song's time signature, the current track's key
// and bars inserted into the tracks.
void openTrackTimeSignatureDialog(RenderState& rs);
void openTrackKeySignatureDialog(RenderState& rs);
void openCreateBarsDialog();

}  // namespace cx

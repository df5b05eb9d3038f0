// The tagged text in which tab pages and forms save and restore the values of their named controls, and the name and
// tab-stop lists both keep. The text is a sequence of elements "\n<name>value</name>", one per saved control: a
// Combobox's selected row ("%d"), a CheckBox's "1" or "0", a checked RadioButton's "1" (unchecked ones are not
// written), an MLEdit's text with carriage returns made line feeds, an SLEdit's or MaskSLEdit's text, a Slider's value
// ("%d"), a Spinner's value ("%.1f"). Reading applies the Combobox row, the CheckBox state, RadioButton checks and the
// MLEdit and MaskSLEdit texts; other values are read and not applied. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DLIST;

// Looks a control up by name for the reader; null when there is none.
using TaggedFindFn = Glyph* (*)(void* context, const char* name);

// Writes the saved controls among container's children in child order, each named by the first entry of names
// (name = control name, value = control id) whose value is its control id. 0 on success; 1 when a control to be
// written has no name or the output would not hold its element (the output keeps what was written before).
int32_t TaggedText_Write(Glyph* container, V3DLIST* names, char* out, int32_t outSize);
// Reads the elements of text and applies each value to the control find names. 0 on success, 1 on failure with one
// of "Could not create Parser", "Unknown parse symbol", "ID name missing", "Cannot find glyph" in error. Values are
// cut at 254 characters (longer lines are dropped). Any length of text is read.
int32_t TaggedText_Read(const char* text, TaggedFindFn find, void* context, char* error, int32_t errorSize);
// Writes text into error only when the buffer is longer than the text.
void TaggedText_Error(char* error, int32_t errorSize, const char* text);

// The first child of container whose control id is the id names gives the name (case-sensitive); null otherwise.
Glyph* TaggedText_FindByName(Glyph* container, V3DLIST* names, const char* name);
// Replaces *tabStops by a new empty list (kept as it was when none can be made).
void TaggedText_ResetTabStops(V3DLIST** tabStops);
// Enters a tab stop for the control of that name: an edit control with its inner view, a ListBox with itself, a
// Button or an unknown name with no glyph; other classes are not entered. The list cursor goes back to the head.
void TaggedText_AddTabStop(V3DLIST* tabStops, Glyph* control, const char* name);
// The tab stop after the one holding the focused glyph (the first when none holds it), wrapping; with firstWithGlyph,
// the first such stop that holds a glyph within one round. The stop's glyph, or null.
Glyph* TaggedText_NextTabStop(V3DLIST* tabStops, Glyph* focused, bool firstWithGlyph);

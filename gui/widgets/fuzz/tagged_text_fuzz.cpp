// Fuzz target: arbitrary bytes as a form's tagged text, read into a form of every saved class and written out again
// into a small and a large buffer. Nothing may crash or write past a buffer; every written text is terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/list.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/form.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/widget_classes.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "render/v3d_device.h"
#include "tools/widget_world.h"

namespace {

struct Named {
    const char* name;
    int32_t* classId;
};
const Named kControls[] = {
    {"combo", &ComboboxClassId}, {"check", &CheckBoxClassId}, {"radio", &RadioButtonClassId},
    {"ml", &MLEditClassId},      {"sl", &SLEditClassId},      {"mask", &MaskSLEditClassId},
    {"slider", &SliderClassId},  {"spin", &SpinnerClassId},
};

// The form is built once: building its eight controls for every input cost far more than reading and writing
// the text (what one input leaves in the controls is overwritten or kept, as a player's form would).
struct Setup {
    Setup() {
        if (!tools::StartWidgetWorld() || !(form = Glyph::Create(FormClassId, nullptr)))
            return;
        Glyph* client = Window::GetClient(form);
        int32_t id = 1;
        for (const Named& c : kControls) {
            Glyph* g = Glyph::Create(*c.classId, nullptr);
            Glyph::AppendChild(g, client);
            Glyph::Resize(g, 100, 20);
            Glyph::SetControlId(g, id);
            V3D_ListAddTail(Form::GetNameList(form), c.name, id, nullptr);
            ++id;
        }
        ListBox::AddTextRow(Combobox::GetListBox(Form::FindControlByName(form, "combo")), "a");
    }
    Glyph* form = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    Glyph* form = setup.form;
    if (!form)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    char error[32];
    std::memset(error, 'E', sizeof error);
    error[sizeof error - 1] = 0;
    Form::ReadData(text.c_str(), form, error, sizeof error);
    if (std::memchr(error, 0, sizeof error) == nullptr)
        abort();
    char small[24], large[4096];
    std::memset(small, 'S', sizeof small);
    Form::WriteData(form, error, small, sizeof small, sizeof error);
    Form::WriteData(form, error, large, sizeof large, sizeof error);
    if (std::memchr(small, 0, sizeof small) == nullptr || std::memchr(large, 0, sizeof large) == nullptr)
        abort();
    gfx::record::ClearLog();  // the device log would otherwise grow over the whole run
    return 0;
}

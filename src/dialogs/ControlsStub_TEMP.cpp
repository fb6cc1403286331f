// TEMPORARY: stands in for the control layer and the form reader until they
// are merged, so that the dialog host links. Every dialog fails to load.
// Delete this file when Controls.cpp and FormReader.cpp arrive.
#include "dialogs/Controls.h"
#include "dialogs/FormTree.h"

namespace qv::dialogs {

// Maps every class name to no kind, so every class counts as unknown.
std::optional<ControlKind> KindOfClass(std::wstring_view) { return std::nullopt; }
// True for the seven button kinds, the glass and image variants included. Every other kind, the
// form too, gives false.
bool IsButtonKind(ControlKind kind) {
  return kind == ControlKind::kButton || kind == ControlKind::kBitmapButton || kind == ControlKind::kSpeedButton ||
         kind == ControlKind::kImageButton || kind == ControlKind::kGlassButton ||
         kind == ControlKind::kGlassBackButton || kind == ControlKind::kGlassPngButton;
}
// Keeps the address of source, so the FormObject must outlive the control.
Control::Control(const FormObject& source, ControlKind kind, Control* parent)
    : source_(&source), kind_(kind), parent_(parent) {}
// Property reads find nothing and writes report failure. The setters change nothing, so Enabled
// and Visible always read true and Text stays empty.
std::optional<std::wstring> Control::Property(std::wstring_view) const { return std::nullopt; }
bool Control::SetProperty(std::wstring_view, std::wstring_view) { return false; }
bool Control::Enabled() const { return true; }
void Control::SetEnabled(bool) {}
bool Control::Visible() const { return true; }
void Control::SetVisible(bool) {}
void Control::Focus() {}
bool Control::Focused() const { return false; }
std::wstring Control::Text() const { return {}; }
void Control::SetText(std::wstring_view) {}

struct Dialog::Impl {};
Dialog::Dialog() = default;
Dialog::~Dialog() = default;
// Every call throws Error before any window is made, so no Dialog is ever returned.
std::unique_ptr<Dialog> Dialog::Create(FormObject, const std::wstring&) {
  throw Error(L"The control layer is not built yet");
}
HWND Dialog::Window() const { return nullptr; }
// Form and Tree have no object to refer to, so they throw instead of returning a reference.
Control& Dialog::Form() { throw Error(L"no form"); }
std::vector<Control*> Dialog::Controls() const { return {}; }
Control* Dialog::Find(std::wstring_view) const { return nullptr; }
const FormObject& Dialog::Tree() const { throw Error(L"no form"); }
// Declines every message, leaving it to the caller's own translate and dispatch.
bool PreTranslateDialogMessage(MSG&) { return false; }

// The message reads file(line): what, for example "setup.dfm(1): no form reader yet". The line
// number is also kept on its own.
FormError::FormError(std::wstring_view file, int line, std::wstring_view what)
    : Error(std::wstring(file) + L"(" + std::to_wstring(line) + L"): " + std::wstring(what)), line_(line) {}
FormObject ReadForm(std::wstring_view, std::wstring_view file) { throw FormError(file, 1, L"no form reader yet"); }
FormObject ReadFormFile(const std::wstring& path) { throw FormError(path, 1, L"no form reader yet"); }

}  // namespace qv::dialogs

// The output's name in the window: what the shown operation would name it,
// and the name typed instead, checked before Start.
#include <QString>

#include "engine/files.h"
#include "engine/formats.h"
#include "engine/operations.h"
#include "engine/rules.h"
#include "engine/tilenames.h"
#include "ui/mainwindow.h"
#include "ui/operationpanels.h"
#include "ui/outputpanel.h"

namespace torvel {

namespace {
std::string text(const QString& s) { return s.toStdString(); }
QString qtext(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// The name the shown operation gives its one output; empty where it writes
// many (split, pyramids) or has no input yet.
std::string MainWindow::defaultOutputName() const {
  const OutputFormat format = outputFormat();
  if (mode_ == Mode::Merge) {
    if (chosenFiles_.isEmpty()) return {};
    std::string base, ext;
    parseTileName(text(chosenFiles_.first()), base, ext);
    return fileNameOf(base) + outputExtension(format);
  }
  if (!input_.accepted || (mode_ != Mode::Convert && mode_ != Mode::Crop && mode_ != Mode::Resize)) return {};
  uint32_t width = input_.width, height = input_.height;
  if (mode_ == Mode::Crop) width = operations_->cropRegion().width, height = operations_->cropRegion().height;
  if (mode_ == Mode::Resize) width = operations_->resizeWidth(), height = operations_->resizeHeight();
  return fileNameOf(outputBase("", input_.path, format.kind, width, height) + outputExtension(format));
}

void MainWindow::showDefaultName() {
  const bool single = mode_ == Mode::Convert || mode_ == Mode::Crop || mode_ == Mode::Resize || mode_ == Mode::Merge;
  output_->showDefaultName(qtext(defaultOutputName()), single);
}

// The typed name as a path in `outDir`, the format's extension added where
// it has none; empty when no name was typed. `problem` says why a name
// cannot be taken.
std::string MainWindow::namedOutput(const std::string& outDir, std::string& problem) const {
  const std::string name = text(output_->nameText());
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos || name == "." || name == "..")
    return problem = "The output name " + name + " is a name, not a path: choose its folder with the ... button", "";
  const std::string wanted = outputExtension(outputFormat());
  const std::string ext = extensionOf(name);
  if (ext.empty()) return outDir + name + wanted;
  if (upperCase(ext) != upperCase(wanted) && upperCase(ext) != upperCase(extensionOf(wanted)))
    return problem = "The output name " + name + " does not end in " + wanted + ", the extension of the chosen "
                     "format: change the name or the format", "";
  return outDir + name;
}

}  // namespace torvel

// The run of each mode as a job for the worker thread.
#include "engine/files.h"
#include "engine/operations.h"
#include "resize/pipeline.h"
#include "ui/mainwindow.h"
#include "ui/operationpanels.h"
#include "ui/outputpanel.h"
#include "ui/pyramidchoice.h"

namespace torvel {

namespace {
std::string text(const QString& s) { return s.toStdString(); }
QString qtext(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// Everything a run needs is copied into its job: the worker never reads a control.
RunController::Job MainWindow::jobForMode() {
  const OutputFormat format = outputFormat();
  const ImageInfo in = input_;
  const bool tiles = mode_ == Mode::Merge && !chosenFiles_.isEmpty();
  const std::string outDir = text(outputFolderFor(tiles ? chosenFiles_.first() : qtext(in.path)));
  std::string problem;
  const std::string named = namedOutput(outDir, problem);
  if (!problem.empty()) return showError(qtext(problem)), RunController::Job{};
  switch (mode_) {
    case Mode::Convert:
      return [=](const RunContext& c) { return convertImage({in, {0, 0, in.width, in.height}, format, outDir, 0, 0, named}, c); };
    case Mode::Crop:
      return [=, r = operations_->cropRegion()](const RunContext& c) {
        return cropImage({in, r, format, outDir, 0, 0, named}, c);
      };
    case Mode::Resize: {
      ResizeRequest r{in, operations_->resizeWidth(), operations_->resizeHeight(), operations_->fastResize(),
                      format, text(output_->folderText())};
      r.outputPath = named;
      return [=](const RunContext& c) { return resizeImage(r, c); };
    }
    case Mode::Split: {
      if (operations_->pyramid().chosen()) {
        const PyramidRequest r{in, operations_->pyramid().settings(), outDir};
        return [=](const RunContext& c) { return makePyramid(r, c); };
      }
      operations_->fitSplitTiles();
      const SplitRequest r{in, operations_->tileWidth(), operations_->tileHeight(), format, outDir};
      return [=](const RunContext& c) { return splitImage(r, c); };
    }
    case Mode::Merge: {
      MergeRequest r{{}, operations_->mergeColumns(), operations_->mergeRows(), format, outDir, in.path, named};
      for (const QString& f : chosenFiles_) r.tiles.push_back(text(f));
      return [=](const RunContext& c) { return mergeSelectedTiles(r, c); };
    }
    case Mode::About:
      break;
  }
  return {};
}

}  // namespace torvel

// The window on the screen the platform gives this process (a screen size, a
// scale factor), in every mode: for each button, whether it can be brought
// inside the screen's available area (scrolled to where the page scrolls).
// Prints "WINDOW w h SCREEN w h" and a line "OFF name mode" for each button
// that cannot; with a folder argument, saves a screenshot of each mode there.
#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "ui/mainwindow.h"

namespace {

const std::pair<torvel::Mode, const char*> modes[] = {
    {torvel::Mode::Convert, "convert"}, {torvel::Mode::Crop, "crop"},   {torvel::Mode::Resize, "resize"},
    {torvel::Mode::Split, "split"},     {torvel::Mode::Merge, "merge"}, {torvel::Mode::About, "about"}};

// Whether `button`, scrolled into view, lies inside `area` (global coordinates).
bool reachable(QAbstractButton* button, QScrollArea* scroll, const QRect& area) {
  if (scroll) scroll->ensureWidgetVisible(button, 0, 0);
  QApplication::processEvents();
  const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
  return area.contains(global);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  torvel::MainWindow window(home.path() + "/torvel-tools.ini");
  window.show();
  QApplication::processEvents();
  const QRect area = window.screen()->availableGeometry();
  std::printf("WINDOW %d %d SCREEN %d %d\n", window.width(), window.height(), area.width(), area.height());
  if (std::getenv("PROBE_DEBUG")) std::printf("at %d %d frame %d %d\n", window.x(), window.y(), window.frameGeometry().height(), window.geometry().y());
  if (!area.contains(QRect(window.mapToGlobal(QPoint(0, 0)), window.size()))) std::printf("OFF window\n");
  auto* scroll = window.findChild<QScrollArea*>("pageScroll");
  for (const auto& [mode, name] : modes) {
    window.showMode(mode);
    QApplication::processEvents();
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
      if (b->isVisibleTo(&window) && !b->objectName().isEmpty() && !reachable(b, scroll, area))
        std::printf("OFF %s %s\n", qPrintable(b->objectName()), name);
    if (argc > 1) {
      if (scroll) scroll->ensureVisible(0, 0);
      window.grab().save(QString("%1/window-%2.png").arg(argv[1], name));
    }
  }
  return 0;
}

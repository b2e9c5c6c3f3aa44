#include "cli/usage.h"

#include <utility>

#include "engine/formats.h"

namespace torvel::cli {

namespace {

const std::pair<const char*, const char*> commandLines[] = {
    {"info", "  torvel info    FILE [--json] [--raw-size WxH] [--bits 8|16]\n"},
    {"convert", "  torvel convert FILE...              [common options] [output options] [batch options] [-o OUT]\n"},
    {"crop", "  torvel crop    FILE X Y W H         [common options] [output options] [-o OUT]\n"},
    {"split", "  torvel split   FILE --tile WxH      [common options] [output options]\n"},
    {"merge", "  torvel merge   FILE... [--grid CxR] [common options] [output options] [-o OUT]\n"},
    {"resize", "  torvel resize  FILE... --width N [--fast | --slow] [common options] [output options]\n"
               "                 [batch options] [-o OUT]\n"},
    {"pyramid", "  torvel pyramid FILE                 [pyramid options] [common options]\n"},
    {"preview", "  torvel preview FILE... --width N --out PICTURE.png|DIR [--yes] [--raw-size WxH] [--bits 8|16]\n"
                "                 [batch options]\n"},
    {"thumbnail", "  torvel thumbnail [-s N | --size N] FILE OUT.png   (a file manager's thumbnailer: the\n"
                  "                 longer side at most N, default 256); FILE... --out DIR for several\n"},
};

// What each command does, its arguments, defaults and limits, and an example.
const std::pair<const char*, const char*> commandAbouts[] = {
    {"info", "Prints what the file is: kind, size, bits, channels, codec, pages, profile, orientation;\n"
             "--json as one JSON object (numbers as numbers).\n"
             "Example: torvel info scan.tif --json\n"},
    {"convert", "Writes each FILE in another format, streamed in a few MB whatever its size; the output is\n"
                "named after the input in --out (or -o for one file) and keeps what its format can hold.\n"
                "Example: torvel convert pano.psb --format tif --compress zstd --out converted\n"},
    {"crop", "Writes the rectangle of W x H pixels whose top-left pixel is X, Y (counted from 0, 0 at the\n"
             "top left); it must lie inside the image. Only the rows of the rectangle are read.\n"
             "Example: torvel crop pano.tif 12000 3000 4000 2500 -o detail.tif\n"},
    {"split", "Cuts the image into tiles of W x H (the last column and row take what is left), named\n"
              "NAME_WxH_xCyR; they take their names together once all are written.\n"
              "Example: torvel split pano.tif --tile 10000x10000 --format png --out tiles\n"},
    {"merge", "Joins tiles named as split names them (NAME_WxH_xCyR), given in any order, into one\n"
              "image; the tiles of a column share its width, those of a row its height.\n"
              "Example: torvel merge tiles/pano_10000X10000_x*.tif -o pano.tif\n"},
    {"resize", "Scales to N pixels wide (512 to 999999), the height in proportion; images with a side of\n"
               "10000 or more. --slow (default): exact Lanczos; --fast: nearest pixel, far quicker.\n"
               "What the output cannot take is refused before any pass. Holds one tile of about\n"
               "10000 x 10000 at a time.\n"
               "Example: torvel resize pano.tif --width 8000 -o web.jpg\n"},
    {"pyramid", "Writes a zoomable tile pyramid with a viewer page, in one pass: every level, every tile.\n"
                "Example: torvel pyramid pano.tif --layout iiif --tile-format webp --out site\n"},
    {"preview", "Writes the picture the window's preview shows: the image scaled to --width, nearest pixel.\n"
                "Example: torvel preview pano.tif --width 1200 --out pano-preview.png\n"},
    {"thumbnail", "Reads only the rows it shows, under 256 MB whatever the file claims.\n"
                  "Example: torvel thumbnail -s 256 pano.tif pano.png\n"},
};

std::string aboutText(const std::string& command) {
  for (const auto& [name, about] : commandAbouts)
    if (command == name) return std::string("\n") + about;
  return {};
}

const char* const common =
    "Common options:\n"
    "  --format NAME                 output format, one of those below (default tif; with -o, as its extension says)\n"
    "  --out DIR                     output folder, must exist (default: the input's folder)\n"
    "  -o, --output PATH             the output's name, for commands that write one file\n"
    "  --yes                         overwrite existing output files\n"
    "  --raw-size WxH, --bits 8|16   geometry of a RAW input whose name does not give it\n"
    "  --quiet                       no progress display, and nothing printed on success\n"
    "  --verbose                     also print the status at every percent done\n"
    "  --memory-limit SIZE           the most a decoder may hold, as 512M or 2G (default 1G; 256M for\n"
    "                                info, preview and thumbnail): larger claims are refused\n"
    "  --tolerant                    decode damaged JPEG data as far as it goes, and say so (default:\n"
    "                                a damaged JPEG fails)\n";

const char* const limits =
    "  --memory-limit SIZE           the most a decoder may hold, as 512M or 2G (default 256M)\n"
    "  --tolerant                    decode damaged JPEG data as far as it goes, and say so\n";

const char* const output =
    "Output options (each where the format takes it):\n"
    "  --compress none|lzw|deflate|zstd|jpeg|webp   TIFF codec\n"
    "  --level N                     Deflate 1-9, ZSTD 1-19, PNG 0-9\n"
    "  --quality N, --lossless       JPEG and WebP quality 1-100 (default 85); lossless WebP\n"
    "  --subsampling 420|444         JPEG chroma subsampling (default 420)\n"
    "  --predictor none|horizontal   LZW, Deflate, ZSTD (default horizontal, none for tif-lzw)\n"
    "  --tiled [N]                   TIFF tiles of N x N (a multiple of 16; default 256)\n"
    "  --rows-per-strip N            TIFF strips of N rows\n"
    "  --pyramid                     TIFF with reduced-resolution levels, in tiles\n";

const char* const pyramid =
    "Pyramid options:\n"
    "  --layout dz|iiif|zoomify|xyz  Deep Zoom (NAME.dzi + NAME_files/), IIIF Image API 3 level-0\n"
    "                                static tiles (NAME_iiif/), Zoomify (NAME_zoomify/), z/x/y tiles\n"
    "                                (NAME_xyz/); default dz\n"
    "  --tile N, --overlap N         tile side 16-8192 (default 256); overlap 0-8 (dz; default 1)\n"
    "  --tile-format jpg|png|webp    tile coding (default jpg); --quality N, --lossless as above\n"
    "  --background R,G,B            what JPEG tiles lay transparency on, and z/x/y edge tiles\n"
    "                                are filled with (default 255,255,255)\n"
    "  --skip-blank                  leave out tiles that are all background\n"
    "  --base-url URL                the id of IIIF's info.json (default: the folder's name)\n"
    "  --zip                         one uncompressed ZIP instead of a folder; viewers and IIIF\n"
    "                                servers cannot read it as it is: unpack it where it is shown\n"
    "  --no-viewer                   no viewer page (NAME.html, NAME_iiif.html, NAME_zoomify.html)\n";

const char* const batch =
    "Batch options (several FILEs, or a FOLDER with --recursive; one line per file and a summary):\n"
    "  --jobs N                      files processed at once (default 1)\n"
    "  --keep-going                  go on after a file fails (default: stop at the first failure)\n"
    "  --recursive                   a FOLDER stands for every image under it that torvel reads; under --out\n"
    "                                the outputs mirror its folders (entries left out are named, with why)\n"
    "  --flat                        every output straight in --out instead\n"
    "  --skip-existing               leave files whose output exists, and say so\n"
    "  Two inputs that would write one output are refused before any file, naming both.\n";

std::string formats() {
  std::string text = "Formats:\n";
  for (const OutputKind& k : outputKinds()) {
    const std::string name = "  " + std::string(k.name);
    text += name + std::string(name.size() < 32 ? 32 - name.size() : 1, ' ') + k.about + "\n";
  }
  return text;
}

}  // namespace

std::string usageText(const std::string& command) {
  for (const auto& [name, line] : commandLines) {
    if (command != name) continue;
    std::string text = std::string("Usage:\n") + line + aboutText(command);
    if (command == "info" || command == "thumbnail") return text + "\n" + limits;
    if (command == "preview") return text + "\n" + limits + "\n" + batch;
    text += std::string("\n") + common;
    if (command == "pyramid") return text + "\n" + pyramid;
    if (command == "convert" || command == "resize") text += std::string("\n") + batch;
    return text + "\n" + output + "\n" + formats();
  }
  std::string text = "Usage:\n";
  for (const auto& [name, line] : commandLines) text += line;
  text += "  torvel --version | --help | COMMAND --help\n\n";
  return text + common + "\n" + output + "\n" + batch + "\n" + pyramid + "\n" + formats();
}

}  // namespace torvel::cli

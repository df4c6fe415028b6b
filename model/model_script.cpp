#include "model/model_script.h"

#include "model/command_line.h"
#include "model/xav_layout.h"

namespace flipr::model {
namespace {

void number(std::string& out, const char* name, unsigned long long value) {
    out += "    " + std::string(name) + ": " + std::to_string(value) + ",\n";
}

void text(std::string& out, const char* name, const char* value) {
    // The texts are plain ASCII without quotes or backslashes.
    out += "    " + std::string(name) + ": '" + value + "',\n";
}

}  // namespace

std::string modelScript() {
    std::string out =
        "// Generated from model/ by model/tools/make_model_js: do not edit.\n"
        "(function (root) {\n"
        "  'use strict';\n"
        "  const model = Object.freeze({\n";
    auto add = [&out](const char* name, unsigned long long value) { number(out, name, value); };
    add("xavHeaderBytes", kXavHeaderBytes);
    add("xavEntryBytes", kXavEntryBytes);
    add("maxBitsPerPixel", kMaxBitsPerPixel);
    add("sectorBytes", kSectorBytes);
    add("skipByte", kSkipByte);
    add("repeatByte", kRepeatByte);
    add("literalByte", kLiteralByte);
    add("shortSkipMax", kShortSkipMax);
    add("shortRepeatMax", kShortRepeatMax);
    add("shortLiteralMax", kShortLiteralMax);
    add("maxWords", kMaxWords);
    add("maxCommandText", kMaxCommandText);
    add("maxNameChars", kMaxNameChars);
    add("maxEntries", kMaxEntries);
    text(out, "pictureExtension", kPictureExtension);
    text(out, "outputExtension", kOutputExtension);
    text(out, "versionLine", kVersionLine);
    out +=
        "  });\n"
        "  if (typeof module === 'object' && module.exports) module.exports = model;\n"
        "  root.FliprModel = model;\n"
        "})(typeof globalThis !== 'undefined' ? globalThis : this);\n";
    return out;
}

}  // namespace flipr::model

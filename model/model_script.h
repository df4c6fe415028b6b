// The model's facts for the page's scripts: model.js, which the build writes
// with model/tools/make_model_js and the viewer's page and the browser page
// carry, so that no script keeps its own copy of a number.
#pragma once

#include <string>

namespace flipr::model {

// A classic script that is also a node module: it sets FliprModel on the
// global object and exports the same frozen record.
std::string modelScript();

}  // namespace flipr::model

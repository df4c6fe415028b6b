#include "model/command_line.h"

#include <cstring>
#include <initializer_list>

namespace flipr::model {

std::size_t directoryPartLength(const char* name) {
    for (char separator : {'\\', '/', ':'}) {
        if (const char* last = std::strrchr(name, separator)) return static_cast<std::size_t>(last - name + 1);
    }
    return 0;
}

}  // namespace flipr::model

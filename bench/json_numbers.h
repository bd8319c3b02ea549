#pragma once

#include <simdjson.h>

#include <string>
#include <vector>

namespace orv::bench {

// The numbers of a JSON array, as a page reports its timings; nothing for text that is no array, and
// elements that are no numbers are left out.
inline std::vector<double> json_numbers(const std::string& json) {
    std::vector<double> out;
    simdjson::dom::parser parser;
    simdjson::dom::array array;
    if (parser.parse(json).get_array().get(array))
        return out;
    for (simdjson::dom::element value : array) {
        double number = 0;
        if (!value.get_double().get(number))
            out.push_back(number);
    }
    return out;
}

} // namespace orv::bench

#pragma once
// Lays a template out into pages from data sets and variables.

#include "platform/report/pages.h"
#include "platform/report/template.h"

#include <QVariant>
#include <map>

namespace fb {
class Query;
}

namespace kova::report {

struct Data {
    std::map<QString, fb::Query*> dataSets; // by upper-case name
    std::map<QString, QVariant> variables;  // by upper-case name
    // For the designer: a data set that was not given prints one row in which each of its
    // fields, and each unset variable, shows its [NAME] (a sum shows [SUM(NAME)]).
    bool sample = false;
};

// Throws ReportError naming the template's file and line for data that does not fit it.
std::vector<Page> layOut(const Template& t, const Data& data);

} // namespace kova::report

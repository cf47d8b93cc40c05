// forms_test.cpp: the editors' forms for the filter (Kdenlive's effect
// description, Shotcut's filter form and metadata) against the built
// filter's own parameter list, as a host reads it through f0r_get_plugin_info
// and f0r_get_param_info. Every parameter has its control under its own
// name, numbers stay within frei0r's 0..1, and every value a form offers or
// writes by itself (defaults, list entries, the ends of a range) is one the
// filter takes: a parameter added to the filter without its forms, or a form
// offering what the filter refuses, fails here.
#include <dlfcn.h>
#include <frei0r.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "parameters.h"
#include "plan.h"

namespace {

// Loads the built module once for the suite and records its parameters with the defaults a new
// instance reports. One test then picks the Kdenlive description apart with regular expressions,
// the other parses the table in Shotcut's form as JSON. Both look entries up by name, compare
// defaults, collect the values the form can write and pass them to problemWith, which asks the
// filter's own planning code. A set of the names met serves to find duplicates on the way and
// parameters without a control at the end.
const std::string kForms = std::string(VX_SOURCE_DIR) + "/frei0r/editors";

// A file that cannot be opened gives an empty string and no error, so the callers have to notice
// missing content themselves.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Empty parts are kept: "a;b;" gives "a", "b" and "", and an empty text gives one empty part. A
// stray separator in a form's list is therefore tried as an empty value.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// One parameter as the built filter describes it to a host.
struct HostParam {
    std::string name;
    int type = -1;
    // Which of the two defaults is filled depends on the type; the other keeps its initial value.
    double defaultNumber = 0;
    std::string defaultText;
};

// The parameter list of the built module, read as a host reads it.
class FilterList : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const std::string path = std::string(VX_BINARY_DIR) + "/frei0r-1/quillon.so";
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        // decltype takes the function types from frei0r.h without evaluating the names, so the
        // calls below go to the functions looked up in the module.
        auto init = reinterpret_cast<decltype(&f0r_init)>(dlsym(module, "f0r_init"));
        auto deinit = reinterpret_cast<decltype(&f0r_deinit)>(dlsym(module, "f0r_deinit"));
        auto pluginInfo =
            reinterpret_cast<decltype(&f0r_get_plugin_info)>(dlsym(module, "f0r_get_plugin_info"));
        auto paramInfo = reinterpret_cast<decltype(&f0r_get_param_info)>(dlsym(module, "f0r_get_param_info"));
        auto construct = reinterpret_cast<decltype(&f0r_construct)>(dlsym(module, "f0r_construct"));
        auto destruct = reinterpret_cast<decltype(&f0r_destruct)>(dlsym(module, "f0r_destruct"));
        auto getValue =
            reinterpret_cast<decltype(&f0r_get_param_value)>(dlsym(module, "f0r_get_param_value"));
        ASSERT_TRUE(init && deinit && pluginInfo && paramInfo && construct && destruct && getValue);
        ASSERT_EQ(init(), 1);
        f0r_plugin_info_t info{};
        pluginInfo(&info);
        ASSERT_STREQ(info.name, "quillon");
        // Constructing starts nothing; the instance reports the defaults.
        f0r_instance_t instance = construct(64, 64);
        ASSERT_NE(instance, nullptr);
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t p{};
            paramInfo(&p, i);
            // The name is copied into a std::string, so the list stays usable after the instance
            // is destroyed and the module deinitialised.
            HostParam h{p.name, p.type, 0, ""};
            // frei0r's parameter info carries no default value, so the defaults are read from the
            // fresh instance before anything is set on it.
            if (p.type == F0R_PARAM_DOUBLE) {
                getValue(instance, &h.defaultNumber, i);
            } else if (p.type == F0R_PARAM_STRING) {
                f0r_param_string text = nullptr;
                getValue(instance, &text, i);
                h.defaultText = text ? text : "";
            }
            params.push_back(h);
        }
        destruct(instance);
        deinit();
    }

    // The pointer leads into params, which is not changed once the suite is set up.
    static const HostParam* find(const std::string& name) {
        for (const HostParam& p : params)
            if (p.name == name) return &p;
        return nullptr;
    }
    // The position in the module's list doubles as the index into ParamValues in problemWith, so
    // both must number the parameters alike.
    static int indexOf(const std::string& name) {
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i].name == name) return int(i);
        return -1;
    }

    // The filter's own check of a value, with every other parameter at its
    // default; empty when it takes it.
    static std::string problemWith(const std::string& name, const std::string& value) {
        f0r::ParamValues v;
        const int i = indexOf(name);
        if (i < 0) return "no parameter " + name;
        if (params[size_t(i)].type == F0R_PARAM_DOUBLE) {
            char* end = nullptr;
            const double x = std::strtod(value.c_str(), &end);
            // strtod leaves end at the first character it did not use, so "0.5x" is refused. The
            // empty text needs its own test, since there end already points at the terminator.
            if (value.empty() || *end != '\0') return "not a number: " + value;
            v.number[size_t(i)] = x;
        } else {
            v.text[size_t(i)] = value;
        }
        // The plan is made for a 64x64 frame, the size of the instance the defaults came from; an
        // empty problem means the value is accepted.
        return f0r::makePlan(v, 64, 64)->problem;
    }

    static std::vector<HostParam> params;
};

std::vector<HostParam> FilterList::params;

// A number as a form writes it.
std::string numberText(double x) {
    // A stream's default precision is six significant digits: 0.5 becomes "0.5", 1.0 becomes "1"
    // and a third becomes "0.333333".
    std::ostringstream s;
    s << x;
    return s.str();
}

// Kdenlive's parameter elements: their attributes by name.
std::vector<std::map<std::string, std::string>> kdenliveParameters(const std::string& xml) {
    std::vector<std::map<std::string, std::string>> out;
    // The white space after the tag name keeps a longer name such as "parameters" from matching.
    // The capture may span several lines but ends at the first '>', so attribute values must not
    // contain that character.
    const std::regex element(R"(<parameter\s([^>]*)>)");
    const std::regex attribute(R"(([a-z_]+)="([^"]*)\")");
    for (auto e = std::sregex_iterator(xml.begin(), xml.end(), element); e != std::sregex_iterator(); ++e) {
        // The iterators below point into this string, so it needs a name that outlives the loop
        // over the attributes.
        const std::string attrs = (*e)[1];
        std::map<std::string, std::string> a;
        for (auto m = std::sregex_iterator(attrs.begin(), attrs.end(), attribute);
             m != std::sregex_iterator(); ++m)
            a[(*m)[1]] = (*m)[2];
        out.push_back(a);
    }
    return out;
}

TEST_F(FilterList, KdenliveDescribesEveryParameterAsTheFilterTakesIt) {
    const std::string xml = readFile(kForms + "/kdenlive/frei0r_quillon.xml");
    ASSERT_FALSE(xml.empty());
    EXPECT_NE(xml.find(R"(<effect tag="frei0r.quillon" id="frei0r.quillon")"), std::string::npos);
    const std::set<std::string> numeric = {"animated", "constant", "double"};
    const std::set<std::string> textual = {"url", "keywords", "fontfamily", "list"};
    std::set<std::string> seen;
    for (auto& a : kdenliveParameters(xml)) {
        // A missing attribute reads as an empty string, so an element without a name fails the
        // lookup below.
        const std::string name = a["name"], type = a["type"];
        SCOPED_TRACE(name);
        const HostParam* p = find(name);
        ASSERT_NE(p, nullptr) << "the filter has no parameter " << name;
        EXPECT_TRUE(seen.insert(name).second) << "described twice";
        // With factor 100, a control showing 0 to 100 with default 50 stands for 0 to 1 with
        // default 0.5.
        const double factor = a.count("factor") ? std::atof(a["factor"].c_str()) : 1.0;
        // What Kdenlive writes into the filter: a number shown divided by
        // its factor, or the text itself.
        std::vector<std::string> written = {a["default"]};
        if (numeric.count(type) || type == "fixed") {
            ASSERT_TRUE(a.count("min") && a.count("max")) << "a number needs its range";
            const double lo = std::atof(a["min"].c_str()) / factor, hi = std::atof(a["max"].c_str()) / factor;
            const double initial = std::atof(a["default"].c_str()) / factor;
            EXPECT_LE(lo, initial);
            EXPECT_LE(initial, hi);
            // Both ends and the default replace the raw attribute text, because the filter is
            // given the divided numbers.
            written = {numberText(lo), numberText(initial), numberText(hi)};
            if (p->type == F0R_PARAM_DOUBLE) {
                // frei0r's doubles are 0..1, the only range GStreamer offers.
                EXPECT_GE(lo, 0.0);
                EXPECT_LE(hi, 1.0);
                EXPECT_DOUBLE_EQ(initial, p->defaultNumber) << "the form's default is not the filter's";
            }
        } else {
            EXPECT_EQ(p->type, F0R_PARAM_STRING) << "a " << type << " control for a number";
            EXPECT_TRUE(textual.count(type)) << "unknown control " << type;
            // Texts are compared exactly, with no factor applied.
            EXPECT_EQ(a["default"], p->defaultText) << "the form's default is not the filter's";
            if (type == "list") {
                // Each entry of a list is tried, not just its default.
                written = split(a["paramlist"], ';');
                EXPECT_NE(std::find(written.begin(), written.end(), a["default"]), written.end())
                    << "the default is not in the list";
            }
        }
        // The first and last values are the two ends of the range, so equal texts mean the control
        // cannot move.
        if (type == "fixed") {
            EXPECT_EQ(written.front(), written.back()) << "a fixed value with a range";
        }
        for (const std::string& value : written) EXPECT_EQ(problemWith(name, value), "") << "value " << value;
    }
    // The reverse direction: the loop above proves that described names exist, this one that no
    // parameter was left out.
    for (const HostParam& p : params) EXPECT_TRUE(seen.count(p.name)) << p.name << " has no Kdenlive control";
}

// The table at the head of Shotcut's form: what each control offers.
nlohmann::json shotcutTable(const std::string& qml) {
    const size_t begin = qml.find("// BEGIN PARAMETERS"), end = qml.find("// END PARAMETERS");
    // Without both markers the result is a null value, which the caller's is_array check turns
    // into a failure.
    if (begin == std::string::npos || end == std::string::npos) return {};
    std::string body = qml.substr(begin, end - begin);
    body = body.substr(body.find('['));
    body = body.substr(0, body.rfind(']') + 1);
    // With exceptions off, a syntax error yields a discarded value that is no array either. The
    // table must therefore be strict JSON, with quoted keys and no trailing commas.
    return nlohmann::json::parse(body, nullptr, false);
}

TEST_F(FilterList, ShotcutFormOffersEveryParameterAsTheFilterTakesIt) {
    const std::string ui = readFile(kForms + "/shotcut/quillon/ui.qml");
    const std::string meta = readFile(kForms + "/shotcut/quillon/meta.qml");
    EXPECT_NE(meta.find("mlt_service: 'frei0r.quillon'"), std::string::npos);
    const nlohmann::json table = shotcutTable(ui);
    ASSERT_TRUE(table.is_array()) << "no parameter table in ui.qml";
    std::set<std::string> seen;
    for (const auto& e : table) {
        const std::string name = e.value("name", "");
        SCOPED_TRACE(name);
        const HostParam* p = find(name);
        ASSERT_NE(p, nullptr) << "the filter has no parameter " << name;
        EXPECT_TRUE(seen.insert(name).second) << "listed twice";
        const std::string kind = e.value("kind", "");
        EXPECT_EQ(kind, p->type == F0R_PARAM_DOUBLE ? "number" : "text");
        std::vector<std::string> written;
        const nlohmann::json& initial = e["initial"];
        if (p->type == F0R_PARAM_DOUBLE) {
            // A number entry has to carry all three keys, as numbers.
            ASSERT_TRUE(initial.is_number() && e["minimum"].is_number() && e["maximum"].is_number());
            const double lo = e["minimum"], hi = e["maximum"];
            EXPECT_GE(lo, 0.0);
            EXPECT_LE(hi, 1.0);
            EXPECT_DOUBLE_EQ(initial.get<double>(), p->defaultNumber)
                << "the form's default is not the filter's";
            written = {numberText(lo), numberText(initial), numberText(hi)};
        } else {
            ASSERT_TRUE(initial.is_string());
            EXPECT_EQ(initial.get<std::string>(), p->defaultText) << "the form's default is not the filter's";
            written = {initial};
            // A number control for a text: its ends are written as numbers.
            if (e.contains("minimum")) {
                written.push_back(numberText(e["minimum"]));
                written.push_back(numberText(e["maximum"]));
            }
            // Optional keys are asked for with contains first, because operator[] on a const
            // object requires the key to exist.
            if (e.contains("choices")) {
                for (const auto& c : e["choices"]) written.push_back(c);
            }
        }
        for (const std::string& value : written) EXPECT_EQ(problemWith(name, value), "") << "value " << value;
    }
    for (const HostParam& p : params) EXPECT_TRUE(seen.count(p.name)) << p.name << " has no Shotcut control";

    // What the controls, the presets and the keyframes name is a parameter.
    const std::regex set(R"(filter\.set(?:Double)?\('([^']+)')");
    // This finds names written as literals directly after the parenthesis, in set and setDouble
    // calls alike; a name passed in a variable is not matched.
    for (auto m = std::sregex_iterator(ui.begin(), ui.end(), set); m != std::sregex_iterator(); ++m)
        EXPECT_NE(find((*m)[1]), nullptr) << "the form sets " << (*m)[1];
    std::smatch preset;
    ASSERT_TRUE(std::regex_search(ui, preset, std::regex(R"(parameters: \[([^\]]*)\])")));
    // Copied into a named string because the iterators below refer to it.
    const std::string presetList = preset[1];
    const std::regex quoted(R"('([^']+)')");
    for (auto m = std::sregex_iterator(presetList.begin(), presetList.end(), quoted);
         m != std::sregex_iterator(); ++m)
        EXPECT_NE(find((*m)[1]), nullptr) << "a preset keeps " << (*m)[1];
    const std::regex keyframed(R"(property: '([^']+)'\s*minimum: ([0-9.]+)\s*maximum: ([0-9.]+))");
    int animated = 0;
    // An entry is recognised when property, minimum and maximum follow one another in this order
    // with only white space between them.
    for (auto m = std::sregex_iterator(meta.begin(), meta.end(), keyframed); m != std::sregex_iterator();
         ++m, ++animated) {
        const HostParam* p = find((*m)[1]);
        ASSERT_NE(p, nullptr) << "meta.qml animates " << (*m)[1];
        EXPECT_EQ(p->type, F0R_PARAM_DOUBLE) << (*m)[1] << " is animated but is not a number";
        EXPECT_GE(std::atof((*m)[2].str().c_str()), 0.0);
        EXPECT_LE(std::atof((*m)[3].str().c_str()), 1.0);
    }
    // If the layout of meta.qml stopped matching the pattern, the loop would run zero times and
    // check nothing; the count makes that a failure.
    EXPECT_GT(animated, 0) << "meta.qml's keyframed parameters are not read";
}

}  // namespace

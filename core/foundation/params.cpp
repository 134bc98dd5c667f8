/*
 * Implements the typed reads behind paraMap_t::lookupValue, where the type of the output variable
 * selects the overload. Each read sets the marker before testing the tag, so even a mismatched
 * read counts as a use, and it leaves the output unchanged on a mismatch.
 */
#include "core/foundation/params.h"

namespace tavrosa {

bool parameter_t::getVal(int& out) const {
    used = true;
    if (typeTag != TYPE_INT) return false;
    out = value.ival;
    return true;
}

bool parameter_t::getVal(bool& out) const {
    used = true;
    if (typeTag != TYPE_BOOL) return false;
    out = value.bval;
    return true;
}

bool parameter_t::getVal(float& out) const {
    used = true;
    // An integer parameter fails here: a stored int 3 is not read as 3.0.
    if (typeTag != TYPE_FLOAT) return false;
    out = static_cast<float>(value.dval);
    return true;
}

bool parameter_t::getVal(double& out) const {
    used = true;
    if (typeTag != TYPE_FLOAT) return false;
    out = value.dval;
    return true;
}

bool parameter_t::getVal(void*& out) const {
    used = true;
    if (typeTag != TYPE_POINTER) return false;
    out = value.ptr;
    return true;
}

bool parameter_t::getVal(color_t& out) const {
    used = true;
    if (typeTag != TYPE_COLOR) return false;
    out.set(value.cval[0], value.cval[1], value.cval[2]);
    return true;
}

bool parameter_t::getVal(colorA_t& out) const {
    used = true;
    if (typeTag != TYPE_COLOR) return false;
    out.set(value.cval[0], value.cval[1], value.cval[2], value.cval[3]);
    return true;
}

bool parameter_t::getVal(point3d_t& out) const {
    used = true;
    if (typeTag != TYPE_POINT) return false;
    out = point3d_t(value.pval[0], value.pval[1], value.pval[2]);
    return true;
}

bool parameter_t::getVal(std::string& out) const {
    used = true;
    // The tag decides, not the text: strValue keeps its old content after a non-string assignment.
    if (typeTag != TYPE_STRING) return false;
    out = strValue;
    return true;
}

bool parameter_t::getVal(const std::string*& out) const {
    used = true;
    if (typeTag != TYPE_STRING) return false;
    out = &strValue;
    return true;
}

// Entries go with the maps, but objects behind TYPE_POINTER values are not deleted.
paraMap_t::~paraMap_t() = default;

bool paraMap_t::getMatrix(const std::string& name, matrix4x4_t& m) const {
    // find works on a const map and, unlike operator[], inserts nothing for an absent name.
    const auto it = mdict.find(name);
    if (it == mdict.end()) return false;
    m = it->second;
    return true;
}

} // namespace tavrosa

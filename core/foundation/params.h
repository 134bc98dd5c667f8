#ifndef TAVROSA_CORE_FOUNDATION_PARAMS_H
#define TAVROSA_CORE_FOUNDATION_PARAMS_H

// Typed parameters and the parameter maps through which all configuration reaches the engine.
// A typed read never converts between types, and every read marks the parameter as used, also
// when the type does not match, so that callers can tell which parameters nobody looked at.

#include "core/foundation/color.h"
#include "core/foundation/matrix4.h"
#include "core/foundation/vector3d.h"

#include <list>
#include <map>
#include <string>

namespace tavrosa {

constexpr int TYPE_NONE = -1;
constexpr int TYPE_INT = 1;
constexpr int TYPE_BOOL = 2;
constexpr int TYPE_FLOAT = 3; // always held as a double
constexpr int TYPE_STRING = 4;
constexpr int TYPE_POINT = 5;
constexpr int TYPE_COLOR = 6; // colorA_t, alpha included
constexpr int TYPE_POINTER = 7; // untyped, not owned

class parameter_t {
public:
    parameter_t() : used(false), typeTag(TYPE_NONE) {}
    parameter_t(int i) : used(false), typeTag(TYPE_INT) { value.ival = i; }
    parameter_t(bool b) : used(false), typeTag(TYPE_BOOL) { value.bval = b; }
    parameter_t(float f) : used(false), typeTag(TYPE_FLOAT) { value.dval = f; }
    parameter_t(double f) : used(false), typeTag(TYPE_FLOAT) { value.dval = f; }
    parameter_t(const std::string& s) : used(false), strValue(s), typeTag(TYPE_STRING) {}
    // Without it a string literal would convert to bool.
    parameter_t(const char* s) : parameter_t(std::string(s ? s : "")) {}
    parameter_t(const point3d_t& p) : used(false), typeTag(TYPE_POINT) { setPoint(p); }
    parameter_t(const colorA_t& c) : used(false), typeTag(TYPE_COLOR) { setColor(c); }
    parameter_t(void* ptr) : used(false), typeTag(TYPE_POINTER) { value.ptr = ptr; }

    // Copies carry the read marker with them.
    parameter_t(const parameter_t&) = default;
    parameter_t& operator=(const parameter_t&) = default;

    // Typed assignments keep the read marker; only the string form touches the string.
    parameter_t& operator=(int i) { value.ival = i; typeTag = TYPE_INT; return *this; }
    parameter_t& operator=(bool b) { value.bval = b; typeTag = TYPE_BOOL; return *this; }
    parameter_t& operator=(float f) { value.dval = f; typeTag = TYPE_FLOAT; return *this; }
    parameter_t& operator=(double f) { value.dval = f; typeTag = TYPE_FLOAT; return *this; }
    parameter_t& operator=(const std::string& s) { strValue = s; typeTag = TYPE_STRING; return *this; }
    parameter_t& operator=(const char* s) { return *this = std::string(s ? s : ""); }
    parameter_t& operator=(const point3d_t& p) { setPoint(p); typeTag = TYPE_POINT; return *this; }
    parameter_t& operator=(const colorA_t& c) { setColor(c); typeTag = TYPE_COLOR; return *this; }
    // Without it a pointer would be stored as a bool.
    parameter_t& operator=(void* ptr) { value.ptr = ptr; typeTag = TYPE_POINTER; return *this; }

    int type() const { return typeTag; }

    // Each marks the parameter used; the value is copied only when the type matches.
    bool getVal(int& out) const;
    bool getVal(bool& out) const;
    bool getVal(float& out) const; // narrows the stored double
    bool getVal(double& out) const;
    bool getVal(void*& out) const;
    bool getVal(color_t& out) const; // drops alpha
    bool getVal(colorA_t& out) const;
    bool getVal(point3d_t& out) const;
    bool getVal(std::string& out) const;
    // The address of this parameter's own string, valid while the parameter lives unchanged.
    bool getVal(const std::string*& out) const;

    mutable bool used;
    std::string strValue;

private:
    void setPoint(const point3d_t& p) { value.pval[0] = p.x; value.pval[1] = p.y; value.pval[2] = p.z; }
    void setColor(const colorA_t& c) {
        value.cval[0] = c.R;
        value.cval[1] = c.G;
        value.cval[2] = c.B;
        value.cval[3] = c.A;
    }

    // One place shared by the non-string types; trivially copyable.
    union valueArea_t {
        int ival;
        bool bval;
        double dval;
        float pval[3];
        float cval[4];
        void* ptr;
    } value{};
    int typeTag;
};

class paraMap_t {
public:
    paraMap_t() = default;
    paraMap_t(const paraMap_t&) = default;
    paraMap_t& operator=(const paraMap_t&) = default;
    virtual ~paraMap_t();

    // Inserts a parameter of type TYPE_NONE when the name is absent.
    parameter_t& operator[](const std::string& name) { return dict[name]; }

    // False and no insertion when the name is absent. A present entry is marked used; the value
    // reaches `out` only when the stored type matches, otherwise `out` keeps its default.
    template <typename T>
    bool lookupValue(const std::string& name, T& out) const {
        const auto it = dict.find(name);
        if (it == dict.end()) return false;
        return it->second.getVal(out);
    }

    // A copy of the matrix, invalid flag included, replacing an earlier one of that name.
    void setMatrix(const std::string& name, const matrix4x4_t& m) { mdict[name] = m; }
    // Matrices carry no read marker; `m` is untouched when the name is absent.
    bool getMatrix(const std::string& name, matrix4x4_t& m) const;

    void clear() {
        dict.clear();
        mdict.clear();
    }

    const std::map<std::string, parameter_t>& getDict() const { return dict; }
    const std::map<std::string, matrix4x4_t>& getMDict() const { return mdict; }

protected:
    std::map<std::string, parameter_t> dict;
    std::map<std::string, matrix4x4_t> mdict;
};

// The second argument of material factories: the node descriptions of node materials.
typedef std::list<paraMap_t> paraMapList_t;

} // namespace tavrosa

#endif

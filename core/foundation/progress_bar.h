#ifndef TAVROSA_CORE_FOUNDATION_PROGRESS_BAR_H
#define TAVROSA_CORE_FOUNDATION_PROGRESS_BAR_H

// How far a long task has come. Callers may hand the engine their own reporter; the console bar
// is the engine's own.

#include <mutex>
#include <string>

namespace tavrosa {

class progressBar_t {
public:
    progressBar_t() = default;
    progressBar_t(const progressBar_t&) = delete;
    progressBar_t& operator=(const progressBar_t&) = delete;
    virtual ~progressBar_t() = default;

    virtual void init(int totalSteps) = 0;
    virtual void update(int steps) = 0;
    virtual void done() = 0;
    virtual void setTag(std::string text) = 0;
    virtual void setTag(const char* text) = 0;
    virtual std::string getTag() = 0;
    virtual float getPercent() const = 0;
    virtual float getTotalSteps() const = 0;

    // Never taken by the bar itself: callers that report from several threads hold it around
    // each update.
    std::mutex mutx;
};

// A bar of `width` columns on standard output:
//     \rProgress: [#####       ] (42%)
// coloured when the logger's console colours are enabled. It redraws only when the drawn length
// grows, so a task redraws at most once per cell. The tag is stored, never printed.
class ConsoleProgressBar_t : public progressBar_t {
public:
    explicit ConsoleProgressBar_t(int cwidth = 80);

    void init(int totalSteps) override;
    void update(int steps) override;
    void done() override;
    void setTag(std::string text) override { tag = std::move(text); }
    void setTag(const char* text) override { tag = text ? text : ""; }
    std::string getTag() override { return tag; }
    // Whole percent of the reported steps, rounded half away from zero (1 of 8 steps: 13).
    float getPercent() const override;
    float getTotalSteps() const override { return static_cast<float>(nSteps); }

protected:
    void draw(int barLen, int percent) const;

    int width;
    int totalBarLen;  // width less the 22 columns of the text around the bar; never negative
    int doneBarLen = 0;
    int nSteps = 0;
    int doneSteps = 0;
    std::string tag;
};

} // namespace tavrosa

#endif

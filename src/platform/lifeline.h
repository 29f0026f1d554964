#pragma once
// Tells code that runs on after a nested event loop whether the object it
// works for still exists: a handler run meanwhile may have deleted it.
//
//   const Lifeline::Watch life(lifeline_);
//   pump.Wait(...);             // handlers run here
//   if (!life.Alive()) ...      // touch no member
//
// Watches live on the stack and end in reverse order of their start, so the
// lifeline keeps them as a chain through the stack: no allocation, no atomics.

class Lifeline {
public:
    class Watch {
    public:
// The lifeline holds the address of a stack object on purpose: the watch
// takes itself off the chain when it ends.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        explicit Watch(Lifeline& line) noexcept : line_(&line), below_(line.top_) { line.top_ = this; }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        ~Watch()
        {
            if (alive_)
                line_->top_ = below_;
        }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        bool Alive() const noexcept { return alive_; }

    private:
        friend class Lifeline;
        Lifeline* line_;
        Watch* below_;
        bool alive_ = true;
    };

    Lifeline() = default;
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;
    ~Lifeline()
    {
        for (Watch* watch = top_; watch != nullptr; watch = watch->below_)
            watch->alive_ = false;
    }

private:
    Watch* top_ = nullptr;
};

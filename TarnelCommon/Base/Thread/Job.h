#pragma once

// Jobs of the thread pool. A job is created with new, handed to
// ThreadPool::pushBack and owned by the pool from then on: the pool deletes it
// after running it.
#include <tuple>
#include <utility>

namespace Tarnel
{
class JobBase
{
public:
    virtual ~JobBase() = default;
    virtual void run() = 0;
};

// A job over a body type F and copies of its arguments. run() default-
// constructs a body and calls its run(args...) when it has one, else its
// call operator.
template <typename F, typename... Args>
class Job : public JobBase
{
public:
    explicit Job(Args... args) : m_args(std::move(args)...) {}

    void run() override
    {
        std::apply(
            [](Args&... a) {
                F body{};
                if constexpr (requires { body.run(a...); })
                    body.run(a...);
                else
                    body(a...);
            },
            m_args);
    }

    std::tuple<Args...> m_args;
};

// Allocates a Job over F with copies of the arguments.
template <typename F, typename... Args>
JobBase* makeJob(Args... args)
{
    return new Job<F, Args...>(std::move(args)...);
}
} // namespace Tarnel

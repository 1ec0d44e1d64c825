#pragma once
// The backtest engine. The global state holds exactly one, created when the host registers its
// callbacks and destroyed when the plug-in is unloaded.

namespace kvt {

class CEvalEngin {
public:
    CEvalEngin() = default;
    // Ends an active run and waits for every thread of the engine.
    ~CEvalEngin();
    CEvalEngin(const CEvalEngin&) = delete;
    CEvalEngin& operator=(const CEvalEngin&) = delete;

    // Ends a run; results stay. Returns 1.
    int Stop();
};

}  // namespace kvt

// Writes the simulated part of the sample data directory. Every number is made with integer
// arithmetic from one seeded generator, so the files are the same bytes on every platform.
// All instruments it makes are simulated and say so in their names ("模拟…").
//
//   make-sample-data DIR

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and fully specified.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        // The state moves by a fixed odd step and wraps modulo 2^64, which unsigned arithmetic
        // defines, so the sequence depends on the seed alone.
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    long long range(long long lo, long long hi) {
        // Needs lo <= hi: with hi one below lo the divisor would be zero. Each call uses up
        // exactly one draw.
        return lo + static_cast<long long>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // Roughly normal, mean 0: the sum of four uniforms in [-s, s].
    long long bell(long long s) {
        // The compiler may evaluate the four calls in any order, but all use the same bounds, so
        // the sum is the same. The result lies in [-4s, 4s]: bell(3) gives -12 to 12.
        return range(-s, s) + range(-s, s) + range(-s, s) + range(-s, s);
    }
    // The argument is in hundredths of a percent: chance(40) is true for draws 0 to 39 of 10000,
    // or 0.4%.
    bool chance(int perTenThousand) { return range(0, 9999) < perTenThousand; }
};

struct Day {
    int y, m, d;
    int yyyymmdd() const { return y * 10000 + m * 100 + d; }
};

// Returns 0 for Sunday to 6 for Saturday. January and February count with the previous year, so
// that a leap day falls at its end. For 2016-01-04 the sum is 2015 + 503 - 20 + 5 + 0 + 4 = 2507,
// and 2507 % 7 = 1, a Monday.
int weekday(int y, int m, int d) {
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

// Weekdays from 2016-01-04 to 2025-12-31, without New Year's Day and the first week of May.
std::vector<Day> tradingDays() {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::vector<Day> out;
    for (int y = 2016; y <= 2025; ++y)
        for (int m = 1; m <= 12; ++m) {
            // Division by four is enough as a leap year test here, since 2016 to 2025 holds no
            // century year.
            int last = days[m - 1] + (m == 2 && y % 4 == 0 ? 1 : 0);
            for (int d = 1; d <= last; ++d) {
                int w = weekday(y, m, d);
                if (w == 0 || w == 6) continue;
                if ((m == 1 && d == 1) || (m == 5 && d <= 5)) continue;
                if (y == 2016 && m == 1 && d < 4) continue;
                out.push_back({y, m, d});
            }
        }
    return out;
}

std::string money(long long cents) {
    char buf[32];
    // The sign is printed separately because integer division would lose it for small amounts: -5
    // / 100 is 0, yet the text must be -0.05.
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "",
                  (cents < 0 ? -cents : cents) / 100, (cents < 0 ? -cents : cents) % 100);
    return buf;
}

std::string dateText(const Day& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.y, d.m, d.d);
    return buf;
}

struct Bar {
    Day day;
    long long open, high, low, close;  // in hundredths
    long long volume;
};

struct Dividend {
    Day day;
    long long cashCents;  // per share, hundredths of a yuan (two decimals)
    int bonusTenths;      // bonus shares per ten shares
};

struct Instrument {
    Instrument(int m, std::string c, std::string n, std::string k, int mult = 1,
               std::string t = "0.01")
        : market(m),
          code(std::move(c)),
          name(std::move(n)),
          kind(std::move(k)),
          multiplier(mult),
          tick(std::move(t)) {}
    int market;
    std::string code, name, kind;
    int multiplier = 1;
    // Kept as text and written to the table as it stands, so no floating-point formatting can vary
    // between platforms.
    std::string tick = "0.01";
    int decimals = 2;
    std::vector<Bar> bars;
    std::vector<Dividend> dividends;
};

// One simulated stock or fund: a random walk in hundredths, held to the daily price limit,
// with one-price limit days, a suspended stretch, and yearly dividends and bonus shares.
void simulate(Instrument& ins, Random& rng, const std::vector<Day>& days, long long start,
              int limitPct, int volatilityBp, bool payDividends, bool suspendAtEnd) {
    // The reference price for the next bar: the last close, lowered on an ex-dividend day. The
    // limits, the moves and the dividend are all taken from it.
    long long prev = start;
    // Needs at least 500 trading days, or the range would be empty. The bounds also guarantee a
    // bar on each of the first 200 days, which the index in main relies on for its base prices.
    int suspendFrom = static_cast<int>(rng.range(200, static_cast<long long>(days.size()) - 300));
    int suspendDays = static_cast<int>(rng.range(5, 25));
    for (std::size_t i = 0; i < days.size(); ++i) {
        const Day& day = days[i];
        int idx = static_cast<int>(i);
        // A skipped day draws no random numbers and leaves prev alone, so trading resumes from the
        // last close before the gap.
        if (idx >= suspendFrom && idx < suspendFrom + suspendDays) continue;  // suspended: no bar
        // Leaves out the last eight days. The addition avoids the unsigned wrap that size() - 8
        // could give on a short list.
        if (suspendAtEnd && i + 8 >= days.size()) continue;
        // Ex-dividend in the first trading days of July.
        if (payDividends && day.m == 7 && day.d <= 7 &&
            (ins.dividends.empty() || ins.dividends.back().day.y != day.y)) {
            // The cash is a sixtieth of the last close, and about three events in ten add bonus
            // shares. With prev 3000 and a bonus of 2 per ten, the cash is 50 and the new
            // reference (3000 - 50) * 10 / 12 = 2458.
            Dividend dv{day, prev / 60, rng.chance(3000) ? static_cast<int>(rng.range(1, 5)) : 0};
            ins.dividends.push_back(dv);
            // Ex-right reference price: (P − D) / (1 + bonus/10), to the hundredth.
            prev = (prev - dv.cashCents) * 10 / (10 + dv.bonusTenths);
        }
        // Adding 50 rounds to the nearest hundredth: for prev 1234 and a limit of 10, up is 135790
        // / 100 = 1357 and down is 111110 / 100 = 1111.
        long long up = (prev * (100 + limitPct) + 50) / 100;
        long long down = (prev * (100 - limitPct) + 50) / 100;
        Bar b{day, 0, 0, 0, 0, 0};
        if (rng.chance(40)) {  // one-price limit-up day
            b.open = b.high = b.low = b.close = up;
            b.volume = rng.range(2000, 20000) * 100;
        } else if (rng.chance(30)) {  // one-price limit-down day
            b.open = b.high = b.low = b.close = down;
            b.volume = rng.range(2000, 20000) * 100;
        } else {
            // Moves are in ten-thousandths of prev, with 3 added as a slight upward drift. A
            // volatility of 250 allows bell values within 500 either way; a draw of 97 on prev
            // 3000 adds 3000 * 100 / 10000 = 30.
            long long close = prev + prev * (rng.bell(volatilityBp / 2) + 3) / 10000;
            long long open = prev + prev * rng.bell(volatilityBp / 6) / 10000;
            close = std::clamp(close, down, up);
            open = std::clamp(open, down, up);
            // The wicks start from the clamped open and close, so cutting them at the limits below
            // still leaves high and low enclosing both. At prev 3000 and volatility 250 a wick is
            // at most 37.
            long long high = std::max(open, close) + prev * rng.range(0, volatilityBp) / 20000;
            long long low = std::min(open, close) - prev * rng.range(0, volatilityBp) / 20000;
            b.open = open;
            b.close = close;
            b.high = std::min(high, up);
            b.low = std::max(std::max(low, down), 1LL);
            b.volume = rng.range(20000, 400000) * 100;
        }
        // All four prices are raised together, so the bar stays consistent and the next day starts
        // from the raised close.
        if (b.close < 100) b.open = b.high = b.low = b.close = 100;  // never below one yuan
        ins.bars.push_back(b);
        prev = b.close;
    }
}

void writeBars(const std::filesystem::path& dir, const Instrument& ins, long long centsPerUnit) {
    std::filesystem::create_directories(dir / std::to_string(ins.market));
    // Binary mode keeps the line end a single newline character on Windows too, which identical
    // files need.
    std::ofstream out(dir / std::to_string(ins.market) / (ins.code + ".csv"), std::ios::binary);
    out << "date,open,high,low,close,volume,amount\n";
    for (const Bar& b : ins.bars) {
        // Volume times the mean of open and close, divided last to keep precision. For 2000000
        // shares between 1000 and 1020 hundredths, centsPerUnit 100 gives 20200000.
        long long amount = b.volume * (b.open + b.close) / 2 / centsPerUnit;
        out << dateText(b.day) << ',' << money(b.open) << ',' << money(b.high) << ','
            << money(b.low) << ',' << money(b.close) << ',' << b.volume << ',' << amount << '\n';
    }
}

// Minute bars of the last 20 trading days, 240 a day (09:31–11:30, 13:01–15:00), ending on
// each day's close.
void writeMinutes(const std::filesystem::path& dir, const Instrument& ins, Random& rng) {
    std::filesystem::create_directories(dir / std::to_string(ins.market));
    std::ofstream out(dir / std::to_string(ins.market) / (ins.code + ".csv"), std::ios::binary);
    out << "date,open,high,low,close,volume\n";
    // The size is compared first because an unsigned subtraction would wrap for an instrument with
    // fewer than 20 bars.
    std::size_t first = ins.bars.size() >= 20 ? ins.bars.size() - 20 : 0;
    for (std::size_t k = first; k < ins.bars.size(); ++k) {
        const Bar& day = ins.bars[k];
        long long price = day.open;
        for (int m = 0; m < 240; ++m) {
            // Each bar carries the minute it ends at: m 0 is 09:31, 119 is 11:30, 120 is 13:01
            // after the break, and 239 is 15:00.
            int minuteOfDay = m < 120 ? 9 * 60 + 31 + m : 13 * 60 + 1 + (m - 120);
            // A straight line from the day's open to its close: from 1000 to 1240, the target at m
            // 119 is 1000 + 240 * 120 / 240 = 1120.
            long long target = day.open + (day.close - day.open) * (m + 1) / 240;
            // The last minute takes the day's close without noise, so the two files agree; the
            // others stay inside the day's range.
            long long close =
                m == 239 ? day.close : std::clamp(target + rng.bell(3), day.low, day.high);
            // Opening at the previous minute's close joins the bars without gaps, and the first
            // opens at the day's open.
            long long open = price;
            long long high = std::min(std::max(open, close) + rng.range(0, 2), day.high);
            long long low = std::max(std::min(open, close) - rng.range(0, 2), day.low);
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%s %02d:%02d", dateText(day.day).c_str(),
                          minuteOfDay / 60, minuteOfDay % 60);
            // The division drops the remainder, so the minutes can add up to slightly less than
            // the day: 200000 gives 833 a minute, 199920 in all.
            out << stamp << ',' << money(open) << ',' << money(high) << ',' << money(low) << ','
                << money(close) << ',' << day.volume / 240 << '\n';
            price = close;
        }
    }
}

std::string pad(int n, int width) {
    std::string s = std::to_string(n);
    // The width is a minimum: a longer number keeps all its digits, since the count of zeros is
    // held at 0 before the unsigned conversion.
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(s.size()))),
                       '0') +
           s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-sample-data DIR\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    // One generator serves the stocks, the index, the other instruments and the minute files in
    // turn, so an extra draw or a changed order shifts the numbers of everything after it.
    Random rng{20261222};
    std::vector<Day> days = tradingDays();
    std::vector<Instrument> all;

    // 40 stocks: 16 in Shenzhen (000, 002, 300), 16 in Shanghai (600, 601, 688), 8 in Beijing.
    const struct {
        int market;
        const char* prefix;
        int count;
        int limit;
    } groups[] = {{0, "000", 6, 10}, {0, "002", 5, 10}, {0, "300", 5, 20},
                  {1, "600", 6, 10}, {1, "601", 5, 10}, {1, "688", 5, 20},
                  {2, "430", 3, 10}, {2, "830", 3, 10}, {2, "870", 2, 10}};
    // Runs on across the groups, whose counts add up to 40. The suspended last stock and the index
    // loops depend on that total.
    int serial = 1;
    for (const auto& g : groups) {
        for (int k = 0; k < g.count; ++k) {
            // Codes step by seven from 001, so 000001, 300001 and 600001 exist for the minute list
            // further down.
            Instrument s(g.market, std::string(g.prefix) + pad(k * 7 + 1, 3),
                         "模拟股份" + pad(serial, 2), "stock");
            // The last stock is suspended at the end of the data: it does not trade now.
            simulate(s, rng, days, rng.range(500, 6000), g.limit, 250, true, serial == 40);
            all.push_back(s);
            ++serial;
        }
    }

    // The reference index: the mean close of the 40 stocks, scaled to start at 3000.
    {
        Instrument idx(0, "399300", "模拟沪深300", "index");
        std::vector<long long> base;
        for (int s = 0; s < 40; ++s)
            base.push_back(all[static_cast<std::size_t>(s)].bars.front().close);
        // For each stock, pos is the next unread bar and last the latest close seen. A suspended
        // stock therefore counts with its last close.
        std::vector<std::size_t> pos(40, 0);
        std::vector<long long> last(base);
        for (const Day& d : days) {
            long long sum = 0;
            for (int s = 0; s < 40; ++s) {
                const auto& bars = all[static_cast<std::size_t>(s)].bars;
                while (pos[static_cast<std::size_t>(s)] < bars.size() &&
                       bars[pos[static_cast<std::size_t>(s)]].day.yyyymmdd() <= d.yyyymmdd())
                    last[static_cast<std::size_t>(s)] =
                        bars[pos[static_cast<std::size_t>(s)]++].close;
                // Each stock counts by its change since its first close, in ten-thousandths, so
                // expensive ones weigh no more: 3300 on a base of 3000 gives 11000.
                sum +=
                    last[static_cast<std::size_t>(s)] * 10000 / base[static_cast<std::size_t>(s)];
            }
            // On the first day the sum is 40 * 10000, which gives 300000 hundredths, or 3000.00; a
            // mean gain of 10% gives 330000.
            long long close = 300000 * sum / (40 * 10000);
            long long open = idx.bars.empty() ? close : idx.bars.back().close;
            idx.bars.push_back({d, open, std::max(open, close) + close / 400,
                                std::min(open, close) - close / 400, close,
                                rng.range(100000, 900000) * 1000});
        }
        all.push_back(idx);
    }
    // Sector indices, ETFs and convertible bonds of the domestic markets.
    const struct {
        int market;
        const char* code;
        const char* name;
        const char* kind;
        long long start;
        int limit, vol;
    } others[] = {
        {1, "880301", "模拟煤炭板块", "sector", 100000, 10, 150},
        {1, "880471", "模拟银行板块", "sector", 120000, 10, 120},
        {1, "880491", "模拟半导体板块", "sector", 80000, 10, 220},
        {1, "510300", "模拟300ETF", "fund", 380, 10, 120},
        {0, "159915", "模拟创业板ETF", "fund", 220, 20, 180},
        {1, "113001", "模拟转债01", "bond", 10000, 20, 90},
        {0, "123001", "模拟转债02", "bond", 10500, 20, 110},
    };
    for (const auto& o : others) {
        Instrument ins(o.market, o.code, o.name, o.kind);
        if (std::string(o.kind) == "fund") ins.tick = "0.001", ins.decimals = 3;
        simulate(ins, rng, days, o.start, o.limit, o.vol, false, false);
        all.push_back(ins);
    }
    // Futures (market 30) and Hong Kong stocks (market 31).
    const struct {
        int market;
        const char* code;
        const char* name;
        const char* kind;
        int multiplier;
        const char* tick;
        // In hundredths like all prices here: 350000 is 3500.00.
        long long start;
    } contracts[] = {
        {30, "IF00", "模拟沪深300指数期货", "futures", 300, "0.2", 350000},
        {30, "RB00", "模拟螺纹钢期货", "futures", 10, "1", 360000},
        {30, "AU00", "模拟黄金期货", "futures", 1000, "0.02", 28000},
        {31, "00700", "模拟港股腾讯", "hkstock", 1, "0.2", 30000},
        {31, "00005", "模拟港股汇丰", "hkstock", 1, "0.05", 6000},
    };
    for (const auto& c : contracts) {
        Instrument ins(c.market, c.code, c.name, c.kind, c.multiplier, c.tick);
        simulate(ins, rng, days, c.start, 10, 180, false, false);
        all.push_back(ins);
    }

    for (const Instrument& ins : all) writeBars(dir / "day", ins, 100);
    const char* minuteCodes[] = {"000001", "600001", "300001", "IF00"};
    // Matching by code alone is enough because no two instruments made here share one. The daily
    // bars are complete by now, so the minute draws cannot alter them.
    for (const Instrument& ins : all)
        for (const char* c : minuteCodes)
            if (ins.code == c) writeMinutes(dir / "minute", ins, rng);

    // Comes after writeBars, whose create_directories calls also make DIR itself; opening a stream
    // would not create it.
    std::ofstream table(dir / "instruments.csv", std::ios::binary);
    table << "market,code,name,kind,multiplier,tick,decimals\n";
    for (const Instrument& ins : all)
        table << ins.market << ',' << ins.code << ',' << ins.name << ',' << ins.kind << ','
              << ins.multiplier << ',' << ins.tick << ',' << ins.decimals << '\n';
    // The real series shipped beside the simulated ones (US market 74).
    table << "74,SPX,S&P 500 Index,index,1,0.01,2\n"
          << "74,GOOG,Alphabet (Google) 2004-2008,usstock,1,0.01,2\n"
          << "74,FIN,US stock (example series) 2003-2004,usstock,1,0.01,2\n";

    // The bonus becomes shares per share by writing its digit after "0.": 3 per ten gives 0.3.
    // This holds only for single digits, and simulate draws at most 5.
    std::ofstream adj(dir / "adjustments.csv", std::ios::binary);
    adj << "market,code,date,cash,bonus,transfer,rights,rights_price\n";
    for (const Instrument& ins : all)
        for (const Dividend& d : ins.dividends)
            adj << ins.market << ',' << ins.code << ',' << dateText(d.day) << ','
                << money(d.cashCents) << ",0." << d.bonusTenths << ",0,0,0\n";
    return 0;
}

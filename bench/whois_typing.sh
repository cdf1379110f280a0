#!/bin/sh
# Whois replies of 300 and 3,000 lines typed into the whois view and scrolled, beside whois -h.
BUILD=${1:-build}
"$BUILD/bench/bench_whois_typing" 3

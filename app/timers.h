// Timers: the ten timer slots and the timer pass that every waiting loop runs.
#pragma once

void timer_run_due(); // one timer pass

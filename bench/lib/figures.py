"""What the benchmark scripts share to report their runs: a process's CPU
time and the median of several runs with their spread."""

import statistics


def cpu_ns(pid):
    """utime + stime of process pid so far, in nanoseconds."""
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def spread(values, fmt):
    """The median as fmt, with "[min-max]" behind it when there are several
    runs; returns (text, median)."""
    med = statistics.median(values)
    text = fmt % med
    if len(values) > 1:
        text += " [" + fmt % min(values) + "-" + fmt % max(values) + "]"
    return text, med

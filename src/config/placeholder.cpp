// (empty until built)

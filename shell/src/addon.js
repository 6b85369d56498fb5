// Orvix Ranking desktop add-on – Kalmundo

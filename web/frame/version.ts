// The application's version, named in commit messages and the report.
export const VERSION = '1.0.0';

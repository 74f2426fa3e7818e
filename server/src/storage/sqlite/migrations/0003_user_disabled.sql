-- Accounts the administrator disabled: when, or NULL for an account in use.
ALTER TABLE users ADD COLUMN disabled_at INTEGER;

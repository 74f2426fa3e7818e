-- Lookups that scanned whole tables: a chat's files (deleting a chat), who blocked someone (adding people
-- to groups), and who hid a message (telling members about changes to it).
CREATE INDEX files_chat ON files(chat_id);
CREATE INDEX blocks_blocked ON blocks(blocked_id);
CREATE INDEX hidden_messages_message ON hidden_messages(message_id);

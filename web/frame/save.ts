// A file the user asked to keep: in the desktop app the desktop's save dialog (host command
// save_file), on the plain page the browser's own download.

import { hostIpc } from './ipc';

const SAVE_FAILED = 'Die Datei konnte nicht gespeichert werden.';

function browserDownload(name: string, text: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

/**
 * Saves a text file under a suggested name. Resolves with the file's place in the desktop app,
 * with "" after a browser download (the browser says where), and with null when the user
 * cancelled the dialog. Rejects with a German message when the file could not be written.
 */
export async function saveText(name: string, text: string, type: string): Promise<string | null> {
  const ipc = hostIpc();
  if (!ipc) {
    browserDownload(name, text, type);
    return '';
  }
  let answer: unknown;
  try {
    answer = await ipc.invoke('save_file', { name, text });
  } catch (e) {
    // The host's refusals are German texts already.
    throw new Error(typeof e === 'string' && e ? e : SAVE_FAILED);
  }
  if (answer === null) return null;
  const path = answer && typeof answer === 'object' ? (answer as { path?: unknown }).path : undefined;
  if (typeof path !== 'string' || !path) throw new Error(SAVE_FAILED);
  return path;
}

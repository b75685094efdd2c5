import { parseSettingsDocument, serializeSettingsDocument, withEntry, type SettingsDocument } from "./document";

/** What the settings store needs of the host. */
export interface SettingsTransport {
  /** The stored document text, or null when there is none. */
  read(): Promise<string | null>;
  /** Stores the whole document text. */
  write(contents: string): Promise<void>;
}

export interface WriterOptions {
  now?: () => Date;
  log?: (message: string, error: unknown) => void;
}

/**
 * One write queue per window: a write starts only after the previous one has
 * finished, and each re-reads the document, so no accepted change is lost.
 */
export class SettingsWriter {
  private tail: Promise<unknown> = Promise.resolve();
  private readonly transport: SettingsTransport;
  private readonly now: () => Date;
  private readonly log: (message: string, error: unknown) => void;

  constructor(transport: SettingsTransport, options: WriterOptions = {}) {
    this.transport = transport;
    this.now = options.now ?? (() => new Date());
    this.log = options.log ?? ((message, error) => console.error(message, error));
  }

  /** Writes one key; answers whether the read, the change and the write all succeeded. */
  async putSetting(key: string, value: string): Promise<boolean> {
    return (await this.putSettingDocument(key, value)) !== null;
  }

  /** Writes one key; answers the document as written, or null when any step failed. */
  putSettingDocument(key: string, value: string): Promise<SettingsDocument | null> {
    const run = this.tail.then(() => this.write(key, value));
    this.tail = run.catch(() => undefined);
    return run;
  }

  private async write(key: string, value: string): Promise<SettingsDocument | null> {
    try {
      const text = await this.transport.read();
      const doc = parseSettingsDocument(text);
      const next = withEntry(doc, key, value, this.now().toISOString());
      await this.transport.write(serializeSettingsDocument(next));
      return next;
    } catch (error) {
      this.log("putSetting error", error);
      return null;
    }
  }
}

// kbacq view's page: the live picture, the camera's parameters from the interface's metadata,
// snapshots, recording, the settings file and the HALCON code, each a module of its own. The messages are
// those of tools/kbacq/view/Protocol.h.
import { onCode } from './code.js?token={{token}}';
import { connect } from './connection.js?token={{token}}';
import {
  buildParams, noteMessage, onConnectionEnded, onConnectionOpen, onConnectionRetry, onHello, onRefused, onResult, onStatus,
  showValue,
} from './controls.js?token={{token}}';
import { onBinary, startFrames } from './picture.js?token={{token}}';
import { onRecording, onRecordingSocketOpen } from './record.js?token={{token}}';
import { onLoaded, onSettingsFile, setDevice } from './settings.js?token={{token}}';

function onText(message) {
  noteMessage();
  switch (message.kind) {
    case 'hello':
      setDevice(message.device);
      onHello(message);
      startFrames(message.page, onBinaryMessage);
      break;
    case 'params': buildParams(message.params); break;
    case 'values': for (const [name, value] of Object.entries(message.values)) showValue(name, value); break;
    case 'status': onStatus(message); break;
    case 'result': onResult(message); break;
    case 'code': onCode(message); break;
    case 'refused': onRefused(message); break;
    case 'settings': onSettingsFile(message); break;
    case 'loaded': onLoaded(message); break;
    case 'recording': onRecording(message); break;
    default: break;
  }
}

function onBinaryMessage(buffer) {
  noteMessage();
  onBinary(buffer);
}

connect({
  onText,
  onBinary: onBinaryMessage,
  onOpen: () => {
    onRecordingSocketOpen();
    onConnectionOpen();
  },
  onRetry: onConnectionRetry,
  onEnded: onConnectionEnded,
});
